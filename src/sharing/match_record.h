// The anonymous record of one finished game, built from the client's match-history
// document of that game ("/lol-match-history/v1/games/<id>").
//
// Everything in the record is read by fixed keys; nothing else of the document (names,
// account or player ids, which player the user was) is copied. Reading rules: a number is
// a JSON integer from 0 to 2^64-1 without fraction or exponent (anything else reads 0); a
// flag is JSON true or false (anything else reads false); a text is a JSON string
// (anything else reads empty). Pure: no lock, no request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/json.h"

namespace tolvenar::sharing {

// The record (keys in byte order), or none when the document lacks a numeric "gameId", a
// string "gameVersion" holding a ".", a numeric non-zero "gameCreation" or a
// "participants" array.
std::optional<Json> build_match_record(const Json& document);

// The UTC calendar date of a time in milliseconds since 1970-01-01 00:00 UTC, as
// year-month-day with the year at least four digits and month and day two.
std::string utc_date_text(std::uint64_t milliseconds);

}  // namespace tolvenar::sharing
