// Every error of the C and C++ interfaces, once: the batch's code for it
// (none where the interface itself checks), the C return value, the C++
// exception code (none where C++ cannot meet it: the size is a template
// argument, pointers are taken on trust), a short name for identifiers and
// bindings, and C's fixed sentence. api/solve.cpp and api/c_api.cpp read it;
// a binding of another language reads it too.
#pragma once

#include "batch/batch.h"
#include "vorta/vorta.h"
#include "vorta/vorta.hpp"

namespace vorta::api {

struct ErrorRow {
  int c_code;
  batch::BatchError batch;
  bool thrown;       // C++ throws Error with `code`
  Error::Code code;
  const char* name;
  const char* message;  // null: the batch's own (batch::isa_error_sentence)
};

inline constexpr ErrorRow errors[] = {
    {VORTA_OK, batch::BatchError::none, false, {}, "ok", "no error"},
    {VORTA_ERROR_SIZE, batch::BatchError::none, false, {}, "size", "n must be 1 or 2"},
    {VORTA_ERROR_NULL, batch::BatchError::none, false, {}, "null", "Q, m and t must not be NULL"},
    {VORTA_ERROR_SETTINGS, batch::BatchError::bad_settings, true, Error::Code::bad_settings, "settings",
     "a settings value is out of its range (vorta_check_settings names it)"},
    {VORTA_ERROR_ISA, batch::BatchError::bad_isa, true, Error::Code::bad_isa, "isa", nullptr},
    {VORTA_ERROR_INTERNAL, batch::BatchError::none, false, {}, "internal",
     "the library could not complete the call"},
};

// The row of a C return value, or null.
constexpr const ErrorRow* error_of_code(int c_code) {
  for (const ErrorRow& row : errors) {
    if (row.c_code == c_code) return &row;
  }
  return nullptr;
}

// The row of an error the batch reported (never none).
constexpr const ErrorRow& error_of_batch(batch::BatchError error) {
  for (const ErrorRow& row : errors) {
    if (row.batch == error && error != batch::BatchError::none) return row;
  }
  return errors[sizeof errors / sizeof errors[0] - 1];  // the internal error
}

// Every error the batch can report has a row of its own, thrown by C++.
constexpr bool every_batch_error_has_a_row() {
  for (batch::BatchError e : {batch::BatchError::bad_settings, batch::BatchError::bad_isa}) {
    const ErrorRow& row = error_of_batch(e);
    if (row.batch != e || !row.thrown) return false;
  }
  return true;
}
static_assert(every_batch_error_has_a_row(), "a batch error without its row");

inline const char* message_of(const ErrorRow& row) {
  return row.message != nullptr ? row.message : batch::isa_error_sentence();
}

}  // namespace vorta::api
