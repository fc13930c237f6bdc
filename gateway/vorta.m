%VORTA  Tiny QP: minimise (t - m)'Q(t - m) subject to t >= 0.
%   [vars, status] = vorta(params)
%   [vars, status] = vorta(params, settings)
%   For many problems in one call, see vorta_batch.
%
%   finds t >= 0 that minimises (t - m)' * Q * (t - m) by a primal-dual
%   interior-point method with predictor and corrector steps. Each build
%   is for one size n, fixed when it is compiled: n = 2 or n = 1 (the
%   folders n2 and n1). Put one of them on the path.
%
%   params (required; element 1 of the structure is read, other fields
%   are ignored):
%     params.Q   n-by-n real full double matrix (n = 2: 2x2, n = 1: 1x1)
%     params.m   n-by-1 real full double column (n = 2: 2x1, n = 1: 1x1)
%   Q should be symmetric positive semidefinite. It is used as given and is
%   not symmetrised: the linear systems of the method read only its upper
%   triangle, while the objective and the linear term use the whole matrix.
%   Nothing checks symmetry, definiteness or finiteness.
%
%   settings (optional structure; absent keys keep their defaults, unknown
%   fields are ignored, and anything but a non-empty structure means "no
%   keys"). Each value is its first element, a real non-sparse numeric or
%   logical value (true reads 1, int32(5) reads 5). Integer keys are
%   truncated toward zero and must lie in the 32-bit integer range; they
%   act as flags when nonzero.
%     eps                 1e-4  duality-gap tolerance of the stopping test
%                               (gap < eps; 0 or below never stops early)
%     max_iters           25    iteration limit (0 or below: start only)
%     refine_steps        1     iterative-refinement steps per linear solve
%     verbose             1     print the progress table
%     better_start        1     start from a solved KKT system; 0: start
%                               from t = 0, s = s_init, z = z_init
%     verbose_refinement  0     print the refinement reports
%     debug               0     print factorization and solve diagnostics
%     kkt_reg             1e-7  pivot regularisation of the LDL factor
%     s_init              1     plain start: slack value
%     z_init              1     plain start: multiplier value
%     resid_tol           1e-6  residual tolerance of the stopping test
%                               (squared residual <= resid_tol^2)
%     extra_solves        0     solve this many times more, quietly (the
%                               progress table off; for timing)
%     prepare_for_c       0     nonzero: list params as C assignments
%                               before solving
%
%   vars.t       n-by-1 solution
%   status       (only when asked for as the second output)
%     optval     objective (t - m)'Q(t - m) at the solution
%     gap        duality gap of the final point
%     steps      iterations of the first solve
%     converged  1 when the stopping test passed, 0 at max_iters
%   With verbose 0, a run that stops at max_iters leaves optval at the
%   previous call's value (0 right after the plug-in is loaded); so does
%   gap when no iteration runs. "clear vorta" reloads the plug-in.
%
%   Errors (the messages of the failed checks are printed first):
%     vorta()       "Not enough arguments: You need to specify at least the
%                   parameters."
%     bad settings  one line per bad key, then "invalid settings found."
%     bad Q or m    one line per problem, "Error: N parameters are
%                   invalid.", then "invalid parameters found."
%   Octave puts "vorta: " in front of the error message.
%
%   Example (n = 2):
%     params.Q = [2 0.5; 0.5 1];
%     params.m = [1; -1];
%     [vars, status] = vorta(params, struct('verbose', 0, 'eps', 1e-8));
%     vars.t            % about [0.75; 0]
%     status.converged  % 1
%
%   This file holds only the help text; the compiled plug-in beside it
%   (vorta.mex for Octave, vorta.mexa64 on Linux) is what runs.
