function run_group(name, fn, arg)
% RUN_GROUP  Runs one group of a suite's checks, fn(arg), and reports it. The
% suite defines fail(), which adds to the global suite.failures.
  global suite
  before = numel(suite.failures);
  try
    fn(arg);
  catch e
    fail('%s stopped with an error: %s', name, e.message);
  end
  if numel(suite.failures) == before
    suite.passed += 1;
    printf('PASS %s\n', name);
  else
    suite.failed += 1;
    printf('FAIL %s\n', name);
    for k = before + 1:numel(suite.failures)
      printf('  %s\n', suite.failures{k});
    end
  end
end
