/* What a program that installed vorta checks through the C interface; C99 and
 * C++ alike. check_c_interface() returns the number of failures, each
 * reported on stderr. */
#ifndef VORTA_CONSUMER_H
#define VORTA_CONSUMER_H

#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "vorta/vorta.h"

/* 203 is four full rounds of 41 plus 39, so each hostile case in make_corpus (remainders 7, 13, 23
   and 31) occurs five times. ORDERS is the number of threads that solve at once, each from its own
   starting problem. */
enum { CORPUS = 203, ORDERS = 4 };

/* Our own generator (splitmix64), so the corpus is the same everywhere. */
static uint64_t next_bits(uint64_t *state) {
  /* Unsigned arithmetic wraps modulo 2^64 by definition, so the sequence does not depend on the
     platform. */
  uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

/* In (-1, 1). */
static double uniform(uint64_t *state) {
  /* Shifting by 11 leaves 53 bits, as many as a double's significand holds. */
  return ((double)(next_bits(state) >> 11) + 0.5) * (2.0 / 9007199254740992.0) - 1.0;
}

typedef struct corpus {
  int n;
  /* Sized for n = 2. Problems lie back to back with stride n * n in Q and n in m, so for n = 1
     only the front of each array is used. */
  double Q[CORPUS * 4], m[CORPUS * 2];
} corpus;

/* Q = A'A + 0.01 I and m in (-2, 2); a few hostile ones (a zero, a NaN, an
 * infinite or an indefinite Q) so that odd paths are compared too. */
static void make_corpus(corpus *c, int n, uint64_t seed) {
  c->n = n;
  for (int k = 0; k < CORPUS; ++k) {
    double A[4], *Q = c->Q + k * n * n, *m = c->m + k * n;
    for (int i = 0; i < n * n; ++i) A[i] = uniform(&seed);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        /* The 0.01 on the diagonal keeps Q positive definite even when A is singular. */
        double sum = i == j ? 0.01 : 0.0;
        for (int l = 0; l < n; ++l) sum += A[l + n * i] * A[l + n * j];
        Q[i + n * j] = sum;
      }
      m[i] = 2.0 * uniform(&seed);
    }
    /* Problem 48 has remainder 7 and gets a zero, for example. With n = 1, Q[0] and Q[n * n - 1]
       are the same element. */
    switch (k % 41) {
      case 7: Q[0] = 0.0; break;
      case 13: m[n - 1] = NAN; break;
      case 23: Q[n * n - 1] = INFINITY; break;
      case 31: Q[0] = -Q[0]; break;
      default: break;
    }
  }
}

typedef struct answers {
  double t[CORPUS * 2], z[CORPUS * 2];
  vorta_status status[CORPUS];
} answers;

static int same_double(double a, double b) {
  /* Comparing bytes tells 0.0 from -0.0, which == would not. Two NaNs count as equal whatever
     their bits. */
  return (isnan(a) && isnan(b)) || memcmp(&a, &b, sizeof a) == 0;
}

/* The index of the first problem whose bits differ, or -1. */
static int first_difference(const answers *a, const answers *b, int n) {
  for (int k = 0; k < CORPUS; ++k) {
    int same = same_double(a->status[k].optval, b->status[k].optval) &&
               same_double(a->status[k].gap, b->status[k].gap) &&
               a->status[k].steps == b->status[k].steps &&
               a->status[k].converged == b->status[k].converged;
    for (int i = 0; i < n; ++i) {
      same = same && same_double(a->t[k * n + i], b->t[k * n + i]) &&
             same_double(a->z[k * n + i], b->z[k * n + i]);
    }
    if (!same) return k;
  }
  return -1;
}

/* Problem by problem, starting at problem `first`. */
static int solve_singly(const corpus *c, const vorta_settings *s, int first, answers *out) {
  const int n = c->n;
  for (int j = 0; j < CORPUS; ++j) {
    /* Wraps round: from 152, step 51 reaches problem 0. Answers go to slot k, not j, so runs with
       different starting points can be compared directly. */
    const int k = (first + j) % CORPUS;
    const int rc = vorta_solve(n, c->Q + k * n * n, c->m + k * n, s, out->t + k * n,
                               out->z + k * n, out->status + k);
    if (rc != VORTA_OK) return rc;
  }
  return VORTA_OK;
}

/* Each job owns its answers, while the corpus and settings are shared and only read. */
typedef struct solver_thread {
  const corpus *c;
  const vorta_settings *s;
  int first, rc;
  answers out;
} solver_thread;

static void *solve_in_thread(void *arg) {
  solver_thread *job = (solver_thread *)arg;
  job->rc = solve_singly(job->c, job->s, job->first, &job->out);
  return NULL;
}

/* Static in a header, so each program that includes it has its own count; consumer.cpp adds its
   C++ failures to the same one. */
static int failures = 0;

static void fail(const char *what, int n) {
  fprintf(stderr, "FAIL (n = %d): %s\n", n, what);
  ++failures;
}

/* False when either value is NaN, so a NaN answer fails the check. */
static int near(double a, double b) { return fabs(a - b) < 1e-3; }

static void check_known_answers(void) {
  /* The expected values fit minimising (t - m)'Q(t - m) over t >= 0: with t[1] held at 0, 2(t[0] -
     1) + 0.5 = 0 gives t[0] = 0.75. */
  const double Q2[] = {2.0, 0.5, 0.5, 1.0}, m2[] = {1.0, -1.0};
  /* No expected answer is -1, so an output left unwritten cannot pass. */
  double t[2] = {-1, -1};
  vorta_status st;
  if (vorta_solve(2, Q2, m2, NULL, t, NULL, &st) != VORTA_OK || !near(t[0], 0.75) ||
      !near(t[1], 0.0) || st.converged != 1) {
    fail("Q = [2 .5; .5 1], m = (1, -1) gives t = (0.75, 0)", 2);
  }
  const double Q1[] = {3.0, 1.0}, m1[] = {-2.0, 0.5};
  double t1[2] = {-1, -1};
  vorta_status st1[2];
  if (vorta_solve_batch(1, 2, Q1, m1, NULL, t1, NULL, st1) != VORTA_OK || !near(t1[0], 0.0) ||
      !near(t1[1], 0.5) || st1[0].converged != 1 || st1[1].converged != 1) {
    fail("Q = 3, m = -2 gives t = 0 and Q = 1, m = 0.5 gives t = 0.5", 1);
  }
  /* Q2 and m2 are too short for n = 3, so the refusal has to come before they are read. */
  if (vorta_solve(3, Q2, m2, NULL, t, NULL, NULL) != VORTA_ERROR_SIZE) fail("n = 3 is refused", 3);
  vorta_settings bad;
  /* Starting from the defaults leaves threads as the only setting at fault. */
  vorta_default_settings(&bad);
  bad.threads = -1;
  if (vorta_solve_batch(2, 1, Q2, m2, &bad, t, NULL, NULL) != VORTA_ERROR_SETTINGS) {
    fail("threads = -1 is refused", 2);
  }
  if (strcmp(vorta_version(), VORTA_VERSION_STRING) != 0) fail("library and header versions agree", 0);
}

/* Batches of every thread count, and four threads solving at once, against
 * single solves one after another. */
static void check_same_bits(const corpus *c, vorta_settings s) {
  static answers reference, batch;
  static solver_thread jobs[ORDERS];
  const int n = c->n;
  char what[160];
  if (solve_singly(c, &s, 0, &reference) != VORTA_OK) {
    fail("single solves of the corpus succeed", n);
    return;
  }
  for (int threads = 0; threads <= 3; ++threads) {
    s.threads = threads;
    /* The previous round left correct answers here; without clearing, a batch that wrote nothing
       would pass. */
    memset(&batch, 0, sizeof batch);
    const int rc = vorta_solve_batch(n, CORPUS, c->Q, c->m, &s, batch.t, batch.z, batch.status);
    /* -2 stands for an error code and -1 for no difference, so the test below catches errors and
       mismatches alike. */
    const int k = rc == VORTA_OK ? first_difference(&reference, &batch, n) : -2;
    if (k != -1) {
      snprintf(what, sizeof what, "batch with threads = %d has the bits of single solves (rc %d, problem %d)",
               threads, rc, k);
      fail(what, n);
    }
  }
  pthread_t ids[ORDERS];
  for (int i = 0; i < ORDERS; ++i) {
    jobs[i].c = c;
    /* All jobs share this call's copy of the settings, with threads still 3 from the loop above;
       it must not change while they run. */
    jobs[i].s = &s;
    /* The starting points are 0, 50, 101 and 152, so the threads work on different problems at the
       same time. */
    jobs[i].first = i * CORPUS / ORDERS;
    if (pthread_create(&ids[i], NULL, solve_in_thread, &jobs[i]) != 0) {
      fail("a thread starts", n);
      return;
    }
  }
  /* rc and out are read only after every join, when the threads' writes are complete and visible. */
  for (int i = 0; i < ORDERS; ++i) pthread_join(ids[i], NULL);
  for (int i = 0; i < ORDERS; ++i) {
    const int k = jobs[i].rc == VORTA_OK ? first_difference(&reference, &jobs[i].out, n) : -2;
    if (k != -1) {
      snprintf(what, sizeof what, "thread %d of %d solving at once has the bits of single solves (problem %d)",
               i, ORDERS, k);
      fail(what, n);
    }
  }
}

static int check_c_interface(void) {
  static corpus c;
  check_known_answers();
  vorta_settings tight;
  vorta_default_settings(&tight);
  tight.eps = 1e-10;
  tight.max_iters = 40;
  tight.better_start = 0;
  for (int n = 1; n <= 2; ++n) {
    make_corpus(&c, n, 20261222u + (uint64_t)n);
    vorta_settings defaults;
    vorta_default_settings(&defaults);
    check_same_bits(&c, defaults);
    check_same_bits(&c, tight);
  }
  /* The running total of the program, not just of this call. */
  return failures;
}

#endif
