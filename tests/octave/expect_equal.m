function expect_equal(got, want, what)
% EXPECT_EQUAL  Records a failure of the running suite unless got equals want.
  if ~isequal(got, want)
    fail('%s:\n    expected %s\n    got      %s', what, shown(want), shown(got));
  end
end
