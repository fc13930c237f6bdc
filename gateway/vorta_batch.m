%VORTA_BATCH  Many tiny QPs in one call: each minimises (t - m)'Q(t - m)
%   subject to t >= 0.
%   [vars, status] = vorta_batch(params)
%   [vars, status] = vorta_batch(params, settings)
%   v = vorta_batch('version')   the version text of this build
%
%   Solves N independent problems of one size n (1 or 2), taken from the
%   size of params.Q, with the method of vorta. Problem k gives exactly the
%   bits that the single solve of problem k gives, whatever the number of
%   threads. One plug-in serves both sizes; it prints nothing.
%
%   params (a 1-by-1 structure; other fields are ignored):
%     params.Q   n-by-n-by-N real full double array; Q(:,:,k) is problem k
%                (n-by-n when N = 1; for n = 1 also 1-by-N)
%     params.m   n-by-N real full double array; m(:,k) is problem k
%   Q is used as given (see help vorta). N may be 0.
%
%   settings (optional: a 1-by-1 structure, or [] for the defaults). Keys
%   and values as for vorta: each value is its first element, a real
%   non-sparse numeric or logical value; integer keys are truncated toward
%   zero and must lie in the 32-bit integer range. A field that is no key
%   is an error (a misspelt key does not pass silently).
%     eps                 1e-4  duality-gap tolerance of the stopping test
%     max_iters           25    iteration limit (0 or below: start only)
%     refine_steps        1     iterative-refinement steps per linear solve
%     better_start        1     start from a solved KKT system; 0: start
%                               from t = 0, s = s_init, z = z_init
%     kkt_reg             1e-7  pivot regularisation of the LDL factor
%     s_init              1     plain start: slack value
%     z_init              1     plain start: multiplier value
%     resid_tol           1e-6  residual tolerance of the stopping test
%     threads             0     0: as many threads as gain, 1: the
%                               caller's thread only, k: at most k
%   Accepted, checked and ignored (they print or repeat in vorta):
%     verbose, verbose_refinement, debug, extra_solves, prepare_for_c
%
%   vars.t, vars.z   n-by-N solutions and multipliers of t >= 0
%   status           (only when asked for as the second output)
%     optval         1-by-N objective (t - m)'Q(t - m) at each solution
%     gap            1-by-N duality gap of each final point
%     steps          1-by-N iterations
%     converged      1-by-N, 1 where the stopping test passed, else 0
%
%   Errors carry an identifier and the whole message (nothing is printed):
%     vorta_batch:nargin    not 1 or 2 inputs
%     vorta_batch:nargout   more than 2 outputs (1 for 'version')
%     vorta_batch:params    params not a 1-by-1 structure
%     vorta_batch:Q         params.Q missing, not real full double, or
%                           not n-by-n-by-N with n 1 or 2
%     vorta_batch:m         params.m missing, not real full double, or
%                           not n-by-N for that Q
%     vorta_batch:settings  settings not a 1-by-1 structure or [], a field
%                           that is no key, or a value that cannot be used
%     vorta_batch:threads   settings.threads unusable or below 0
%     vorta_batch:isa       the environment variable VORTA_ISA names an
%                           instruction set this processor lacks, or none
%   Octave puts "vorta_batch: " in front of the message.
%
%   Example (n = 2, three problems):
%     params.Q = repmat([2 0.5; 0.5 1], [1 1 3]);
%     params.m = [1 -1 2; -1 1 2];
%     [vars, status] = vorta_batch(params, struct('eps', 1e-8));
%     vars.t(:, 1)        % about [0.75; 0], as vorta gives for problem 1
%     status.converged    % [1 1 1]
%
%   This file holds only the help text; the compiled plug-in beside it
%   (vorta_batch.mex for Octave, vorta_batch.mexa64 on Linux) is what runs.
