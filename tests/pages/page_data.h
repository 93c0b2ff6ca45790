// Page payloads and site data documents shared by the page tests: the companion's data files
// and game views, and a full overlay build entry.
#pragma once

#include <string>

#include "fakes/fake_site.h"

namespace tolvenar::pages {

// Ahri alone carries a second number. Old and Lux share id 99, and Nobody has an id but no entry
// under champions. The fit test's champion-select view also passes 999 and 5555, which appear
// nowhere here, so the pages meet shared, stat-less and unknown ids.
inline const char* const TEAM_FIT = R"({
  "champions": {"Ahri": [0.513, 1200], "MissFortune": [0.53], "Lux": [0.52],
                "Garen": [0.5004], "Zed": [0.48]},
  "ids": {"Ahri": 103, "MissFortune": 21, "Old": 99, "Lux": 99, "Garen": 86, "Zed": 238,
          "Nobody": 777}
})";

// Each pairs entry holds two augment ids and a number, which may be negative. Augment 9 has a name
// but no rarity. Builds are keyed by the lowercase "ahri", while champions and pairs use "Ahri".
inline const char* const AUGMENT_PICKS = R"({
  "champions": {"Ahri": [[1, 0.9], [2, 0.8], [3, 0.7], [4, 0.1], [5, 0.6], [6, 0.5], [7, 0.4],
                         [8, 0.3], [9, 0.2], [10, 0.05]]},
  "pairs": {"Ahri": [[3, 10, 0.5], [10, 5, 0.1], [6, 10, -0.25]]},
  "augments": {"1": ["Alpha", "prismatic"], "2": ["Beta", "gold"], "3": ["Gamma", "silver"],
               "4": ["Delta", "gold"], "5": ["Epsilon", "gold"], "6": ["Zeta", "prismatic"],
               "7": ["Eta", "silver"], "8": ["Theta", "gold"], "9": ["Iota"],
               "10": ["Kappa", "gold"]},
  "builds": {"ahri": [["ap", 0, [3020], [6655], [3089]],
                      ["tank", 0, [3020, 1001], [3075], [3065, 3110]]]},
  "styles": {"7": ["tank"], "1004": ["ap"]}
})";

// Each recipe is a name, a cost and component ids: 3020 is built from 1001, and 6655 from 3802 and
// 1026. 6655 is tagged both ap and ad, 3340 costs 0, and boots lists 3006, which has no recipe
// here.
inline const char* const DAMAGE_TYPES = R"({
  "champions": {"Lux": 0.9, "Garen": 0.3, "Zed": 0.5},
  "items": {"3089": ["ap"], "3071": ["ad"], "6655": ["ap", "ad"]},
  "recipes": {"3020": ["Sorcerer's Shoes", 1100, [1001]], "1001": ["Boots", 300, []],
              "6655": ["Luden's Echo", 2750, [3802, 1026]], "3802": ["Lost Chapter", 1200, []],
              "1026": ["Blasting Wand", 850, []],
              "3003": ["Archangel's Staff", 3100, [3070, 1027]],
              "3070": ["Tear of the Goddess", 400, []], "1027": ["Sapphire Crystal", 350, []],
              "3089": ["Rabadon's Deathcap", 3600, [1058, 1026]],
              "1058": ["Needlessly Large Rod", 1250, []], "3071": ["Black Cleaver", 3000, []],
              "3340": ["Stealth Ward Totem", 0, []], "3075": ["Thornmail", 2700, []],
              "3065": ["Spirit Visage", 2900, []], "3110": ["Frozen Heart", 2500, []]},
  "boots": [1001, 3020, 3006]
})";

// The build's last icon is a full address on the site; the others are site paths.
inline std::string overlay_json(const std::string& origin) {
  return R"({"patch": "25.1", "champions": [
    {"id": "Garen", "items": [], "skills": ["Q"]},
    {"id": "ahri", "skills": ["Q", "E", "W"], "items": [
      {"name": "Sorcerer's Shoes", "icon": "/icons/items/3020.png"},
      {"name": "Luden's Echo", "icon": "/icons/items/6655.png"},
      {"name": "Archangel's Staff", "icon": "/icons/items/3003.png"},
      {"name": "Rabadon's Deathcap", "icon": ")" +
         origin + R"(/icons/items/3089.png"}]}]})";
}

// The site's data documents the companion and overlay pages fetch.
inline void serve_page_data(fakes::FakeSite& site) {
  site.set_document("/data/team-fit.json", TEAM_FIT);
  site.set_document("/data/augment-picks.json", AUGMENT_PICKS);
  site.set_document("/data/damage-types.json", DAMAGE_TYPES);
  // The overlay document is built from the running site's own origin, so its absolute icon address
  // points back at the same fake server.
  site.set_document("/data/overlay.json", overlay_json(site.origin()));
}

// A game view of Ahri; `fields` (",key:value" pairs) override the defaults.
inline std::string game(const std::string& fields = "") {
  // fields must start with a comma, since it is pasted after "live":null and before the closing
  // brace. Repeated keys are allowed: the fit test evaluates this text as a script object literal,
  // where the later key wins, so game(",\"t\":30") yields t 30 instead of 400.
  return R"({"t":400,"champ":"Ahri","level":9,"dead":false,"items":[],"enemies":[],"gold":0,)"
         R"("skills":[0,0,0,0],"taken":[],"live":null)" +
         fields + "}";
}

// A full overlay build entry as JSON text; `extra` (",key:value" pairs) is spliced into it.
inline std::string overlay_build(const std::string& o, const std::string& extra = "") {
  // o is spliced into two icons, the Rabadon's Deathcap item and the prismatic augment; every
  // other icon is a site path. extra is pasted after the augments object, so it must begin with a
  // comma or be empty.
  return R"({
      "id": "Ahri", "name": "Ahri", "icon": "/icons/champions/Ahri.webp",
      "skills": ["Q", "W", "E"],
      "spells": [{"icon": "/icons/spells/4.png", "name": "Flash"},
                 {"icon": "/icons/spells/32.png", "name": "Mark"}],
      "items": [{"icon": "/icons/items/6655.png", "name": "Luden's Echo"},
                {"icon": ")" +
         o + R"(/icons/items/3089.png", "name": "Rabadon's Deathcap"}],
      "start": [{"icon": "/icons/items/1056.png", "name": "Doran's Ring"}],
      "rush": [{"icon": "/icons/items/3802.png", "name": "Lost Chapter"}],
      "swaps": [{"augment": {"icon": "/icons/augments/77.webp", "name": "Goliath"},
                 "item": {"name": "Heartsteel"}}],
      "situational": [{"icon": "/icons/items/3157.png", "name": "Zhonya's Hourglass",
                       "when": "against divers"}],
      "augments": {"bronze": [{"icon": "/icons/augments/9.webp", "name": "Hidden"}],
                   "silver": [{"icon": "/icons/augments/123.webp", "name": "Tank Engine"}],
                   "gold": [{"icon": "/icons/augments/456.webp", "name": "Mystic Punch"},
                            {"icon": "/icons/augments/no-id.webp", "name": "Nameless"}],
                   "prismatic": [{"icon": ")" +
         o + R"(/icons/augments/123.png", "name": "Quest"}]}
      )" +
         extra + "}";
}

}  // namespace tolvenar::pages
