// GVariant marshalling shared by the host's D-Bus code (the tray item, its menu and the
// notifications): the few shapes they all build or read, written once.
#pragma once

#include <gio/gio.h>

namespace tolvenar::host::gtk::dbus {

// True when `names` (an "as" of wanted property names) is absent or empty, or holds
// `property`: the dbusmenu convention for "all properties".
bool wants(GVariant* names, const char* property);

// An empty array of `element_type` ("(iiay)", "i", ...), floating.
GVariant* empty_array(const char* element_type);

// Adds `key` -> `value` to a builder of an "a{sv}" dictionary.
void add_entry(GVariantBuilder* dict, const char* key, GVariant* value);

// A property getter's answer: `value`, or an unknown-property error when there is none.
GVariant* property_or_error(GVariant* value, const char* property, GError** error);

}  // namespace tolvenar::host::gtk::dbus
