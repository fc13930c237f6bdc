function same = same_bits(a, b)
% SAME_BITS  Whether two double arrays hold the same bits, any two NaNs equal.
  same = isequal(size(a), size(b)) && isa(a, 'double') && isa(b, 'double') && ...
         all(typecast(a(:), 'uint64') == typecast(b(:), 'uint64') | (isnan(a(:)) & isnan(b(:))));
end
