/*
 * Small GVariant helpers for the D-Bus code: filtering requested property names, building empty
 * arrays and a{sv} entries, and turning a missing property value into a D-Bus error.
 */
#include "host/gtk/dbus_marshal.h"

#include <cstring>

namespace tolvenar::host::gtk::dbus {

bool wants(GVariant* names, const char* property) {
  if (names == nullptr || g_variant_n_children(names) == 0) return true;
  GVariantIter iter;
  const char* name = nullptr;
  g_variant_iter_init(&iter, names);
  // "&s" borrows each string from names, so nothing has to be freed per element.
  while (g_variant_iter_next(&iter, "&s", &name)) {
    if (std::strcmp(name, property) == 0) return true;
  }
  return false;
}

GVariant* empty_array(const char* element_type) {
  return g_variant_new_array(G_VARIANT_TYPE(element_type), nullptr, 0);
}

void add_entry(GVariantBuilder* dict, const char* key, GVariant* value) {
  g_variant_builder_add(dict, "{sv}", key, value);
}

GVariant* property_or_error(GVariant* value, const char* property, GError** error) {
  // A null value sets UnknownProperty and still returns null, which is how a getter reports
  // failure.
  if (value == nullptr)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return value;
}

}  // namespace tolvenar::host::gtk::dbus
