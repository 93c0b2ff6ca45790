// The content filter that keeps the documents of other hosts out of a window's top frame.
//
// WebKit asks about the navigations of a page's frames as it asks about the page's own and
// does not say which is which. A content filter does know: its rules block every http(s)
// document in the top frame except those of the listed hosts, before the request is sent.
// The web view then reports the load as failed with kBlockedByContentFilter.
#pragma once

#include <string>
#include <vector>

namespace tolvenar::host::gtk {

// WebKit's policy error for a load that a content filter blocked.
inline constexpr int kBlockedByContentFilter = 104;

// The filter's rules (WebKit content-blocker JSON) for these hosts, any port. A host that
// is not a plain lower-case name or address is left out, so its documents are blocked.
std::string top_frame_filter_rules(const std::vector<std::string>& hosts);

}  // namespace tolvenar::host::gtk
