// The C interface (vorta/vorta.h) over the C++ one: checks what C++ takes on
// trust, and turns every exception into a return code.
#include "vorta/vorta.h"

#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "api/counted.h"
#include "api/errors.h"
#include "batch/batch.h"
#include "solver/settings_table.h"
#include "vorta/vorta.hpp"

namespace {

// A batch hands vorta_status arrays to the C++ interface as they are.
static_assert(std::is_standard_layout_v<vorta_status> && std::is_standard_layout_v<vorta::Status>);
static_assert(sizeof(vorta_status) == sizeof(vorta::Status) &&
                  alignof(vorta_status) == alignof(vorta::Status) &&
                  offsetof(vorta_status, optval) == offsetof(vorta::Status, optval) &&
                  offsetof(vorta_status, gap) == offsetof(vorta::Status, gap) &&
                  offsetof(vorta_status, steps) == offsetof(vorta::Status, steps) &&
                  offsetof(vorta_status, converged) == offsetof(vorta::Status, converged),
              "vorta_status is laid out as vorta::Status");
static_assert(VORTA_METHOD_IPM == vorta::method_ipm && VORTA_METHOD_EXACT == vorta::method_exact,
              "one numbering of the methods");

vorta::Settings to_cxx(const vorta_settings* s) {
  vorta::Settings out;
  if (s == nullptr) return out;
  out.eps = s->eps;
  out.resid_tol = s->resid_tol;
  out.kkt_reg = s->kkt_reg;
  out.s_init = s->s_init;
  out.z_init = s->z_init;
  out.max_iters = s->max_iters;
  out.refine_steps = s->refine_steps;
  out.better_start = s->better_start;
  out.threads = s->threads;
  out.method = s->method;
  return out;
}

// What both calls check before they touch an output. Every field is checked
// for single solves too (threads as well): a settings value is usable or not
// whichever call it is handed to, as in C++.
int check(int n, const vorta::Settings& s) {
  if (n != 1 && n != 2) return VORTA_ERROR_SIZE;
  // Unrolled at compile time: the loop of out_of_range costs a single solve
  // a good part of its time.
  if (!vorta::core::records::all_in_range(s)) return VORTA_ERROR_SETTINGS;
  return VORTA_OK;
}

template <int N>
void solve_one(const double* Q, const double* m, const vorta::Settings& s, double* t, double* z,
               vorta_status* status) {
  vorta::Problem<N> p;
  for (int i = 0; i < N * N; ++i) p.Q[i] = Q[i];
  for (int i = 0; i < N; ++i) p.m[i] = m[i];
  const vorta::Result<N> r = vorta::solve_in_range<N>(p, s);
  for (int i = 0; i < N; ++i) t[i] = r.t[i];
  if (z != nullptr) {
    for (int i = 0; i < N; ++i) z[i] = r.z[i];
  }
  if (status != nullptr) *status = vorta_status{r.optval, r.gap, r.steps, r.converged};
}

}  // namespace

extern "C" {

void vorta_default_settings(vorta_settings* s) {
  if (s == nullptr) return;
  const vorta::Settings d;
  *s = vorta_settings{d.eps,       d.resid_tol,    d.kkt_reg,      d.s_init,  d.z_init,
                      d.max_iters, d.refine_steps, d.better_start, d.threads, d.method};
}

int vorta_solve(int n, const double* Q, const double* m, const vorta_settings* s, double* t,
                double* z, vorta_status* status) {
  const vorta::Settings settings = to_cxx(s);
  if (const int code = check(n, settings); code != VORTA_OK) return code;
  if (Q == nullptr || m == nullptr || t == nullptr) return VORTA_ERROR_NULL;
  // The settings are checked: the solve cannot fail now; the guard keeps
  // that a promise of this call whatever becomes of it.
  try {
    // Not through a Result: its steps and converged, stored apart and read
    // as one word, stall the load for a good part of the exact method's time.
    if (settings.method == vorta::method_exact) {
      auto* st = reinterpret_cast<vorta::Status*>(status);
      if (n == 2) {
        vorta::solve_exact_to<2>(Q, m, t, z, st);
      } else {
        vorta::solve_exact_to<1>(Q, m, t, z, st);
      }
    } else if (n == 2) {
      solve_one<2>(Q, m, settings, t, z, status);
    } else {
      solve_one<1>(Q, m, settings, t, z, status);
    }
  } catch (...) {
    return VORTA_ERROR_INTERNAL;
  }
  return VORTA_OK;
}

int vorta_solve_batch(int n, size_t count, const double* Q, const double* m,
                      const vorta_settings* s, double* t, double* z, vorta_status* status) {
  const vorta::Settings settings = to_cxx(s);
  if (const int code = check(n, settings); code != VORTA_OK) return code;
  if (count != 0 && (Q == nullptr || m == nullptr || t == nullptr)) return VORTA_ERROR_NULL;
  // An empty batch still goes through, so that it reports what the batch
  // itself checks (VORTA_ISA) as a full one would. The batch reports its
  // errors rather than throwing them.
  auto* cxx_status = reinterpret_cast<vorta::Status*>(status);
  vorta::batch::BatchReport report;
  const vorta::batch::BatchError error =
      n == 2 ? vorta::batch::run_batch<2>(count, vorta::batch::job_of_arrays<2>(Q, m, t, z, cxx_status),
                                         settings, nullptr, &report)
             : vorta::batch::run_batch<1>(count, vorta::batch::job_of_arrays<1>(Q, m, t, z, cxx_status),
                                         settings, nullptr, &report);
  return error == vorta::batch::BatchError::none ? VORTA_OK : vorta::api::error_of_batch(error).c_code;
}

int vorta_check_settings(const vorta_settings* s, char* message, size_t size) {
  const vorta::Settings settings = to_cxx(s);
  char text[256] = "";
  const bool bad = vorta::core::records::out_of_range_message(settings, text, sizeof text);
  if (message != nullptr && size > 0) {
    std::snprintf(message, size, "%s", text);
  }
  return bad ? VORTA_ERROR_SETTINGS : VORTA_OK;
}

const char* vorta_error_message(int code) {
  const vorta::api::ErrorRow* row = vorta::api::error_of_code(code);
  return row != nullptr ? vorta::api::message_of(*row) : "unknown vorta return code";
}

}  // extern "C"
