// The extension vorta._vorta: the solves, the settings and the errors. The
// package vorta re-exports it.
#include "python/src/binding.h"

namespace vorta::python {

// Imported at the first error, not at import: the stubs are made from the
// extension alone. Held for the interpreter's life.
const Errors& errors() {
  static const Errors e = [] {
    nb::module_ m = nb::module_::import_("vorta._errors");
    return Errors{nb::object(m.attr("VortaError")).release().ptr(),
                  nb::object(m.attr("ConvergenceError")).release().ptr()};
  }();
  return e;
}

}  // namespace vorta::python

NB_MODULE(_vorta, m) {
  namespace nb = nanobind;
  using namespace vorta::python;

  m.doc() = "vorta: minimise (t - m)'Q(t - m) over t >= 0, n = 1 or 2, one problem or many.";
  m.attr("__version__") = vorta::version();

  // The library's errors keep its messages: a settings value is a
  // ValueError, an instruction set the processor lacks a VortaError.
  nb::register_exception_translator([](const std::exception_ptr& p, void*) {
    try {
      std::rethrow_exception(p);
    } catch (const vorta::Error& e) {
      PyErr_SetString(e.code() == vorta::Error::Code::bad_isa ? errors().vorta : PyExc_ValueError,
                      e.what());
    }
  });

  bind_solves(m);
  m.def("default_settings", &default_settings,
        "Every setting's default, by the keyword that sets it (a new dict each call).");
  m.def("batch_isa", [] { return vorta::batch_isa(); },
        "The instruction set a batch runs on now: VORTA_ISA when set, else the best this "
        "processor runs. Raises VortaError as a batch would.");
}
