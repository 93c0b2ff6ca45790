// Two runs for the vptr check of UndefinedBehaviorSanitizer (check_vptr.sh drives them):
//   engine  JavaScriptCore contexts made and dropped; dropping one ends its VM, whose
//           destructor releases shared pointers of the engine's own (an engine built
//           without run-time type information). Nothing of ours is wrong: no report.
//   own     a shared pointer of ours cast down to a type its object does not have, and
//           used: a report.
#include <jsc/jsc.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Shape {
  virtual ~Shape() = default;
};
struct Circle : Shape {
  double radius = 1;
};
struct Square : Shape {
  double side = 2;
  virtual double area() const { return side * side; }
};

int engine() {
  for (int i = 0; i < 3; ++i) {
    JSCContext* context = jsc_context_new();
    JSCValue* value = jsc_context_evaluate(context, "[1, 2, 3].map(x => x * 2).join()", -1);
    char* text = jsc_value_to_string(value);
    const bool right = text && std::string(text) == "2,4,6";
    g_free(text);
    g_object_unref(value);
    g_object_unref(context);
    if (!right) return 2;
  }
  return 0;
}

int own() {
  const std::shared_ptr<Shape> shape = std::make_shared<Circle>();
  const auto square = std::static_pointer_cast<Square>(shape);  // the fault
  std::printf("%f\n", square->area());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "engine") return engine();
  if (mode == "own") return own();
  std::fprintf(stderr, "usage: %s engine|own\n", argv[0]);
  return 2;
}
