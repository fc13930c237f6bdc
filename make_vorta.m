function outdir = make_vorta(n, outdir)
%MAKE_VORTA  Build the vorta plug-in with the mex command of the running host.
%   make_vorta(n) builds the plug-in for size n (2 or 1) into build-user/nN
%   beside this file; make_vorta(n, outdir) builds it into outdir. Beside it
%   goes the help file vorta.m for size n, filled in from gateway/vorta.m.in
%   and the version in VERSION. Returns the folder to addpath.
%
%   GNU Octave: mkoctfile --mex, giving vorta.mex.
%   MATLAB: mex -compatibleArrayDims with the host's own mex.h, giving
%   vorta.<mexext>. That branch has not been run by this project's tests.
  if nargin < 1 || ~isscalar(n) || ~any(n == [1 2])
    error('make_vorta: n must be 2 or 1');
  end
  root = fileparts(mfilename('fullpath'));
  inst = sprintf('n%d', n);
  if nargin < 2
    outdir = fullfile(root, 'build-user', inst);
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end
  % The solve and the kernels are headers, inlined into solver/records.cpp.
  sources = {'gateway/vorta.cpp', 'gateway/console_mex.cpp', 'solver/console.cpp', ...
             'solver/records.cpp'};
  for k = 1:numel(sources)
    sources{k} = fullfile(root, sources{k});
  end
  % Our own host/mex.h stays off the path: each host brings its own.
  flags = {sprintf('-DVORTA_N=%d', n), ['-I' root], ['-I' fullfile(root, 'include')]};

  if exist('OCTAVE_VERSION', 'builtin')
    % Results match the other builds only without fused multiply-add.
    % -O3 comes after mkoctfile's own -O2 and wins.
    [output, status] = mkoctfile('--mex', '-std=c++17', '-O3', '-ffp-contract=off', flags{:}, ...
                                 sources{:}, '-o', fullfile(outdir, 'vorta.mex'));
    if status ~= 0
      error('make_vorta: mkoctfile failed:\n%s', output);
    end
  else
    % MATLAB, untested here. MSVC does not contract under its default
    % /fp:precise without /arch:AVX2 (VS2022 not even with it); GCC and
    % Clang do unless told not to.
    cc = mex.getCompilerConfigurations('C++', 'Selected');
    if ispc && strncmpi(cc.ShortName, 'MSVC', 4)
      opts = {'COMPFLAGS=$COMPFLAGS /std:c++17'};
    else
      opts = {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off', 'CXXOPTIMFLAGS=-O3 -DNDEBUG'};
    end
    mex('-compatibleArrayDims', opts{:}, flags{:}, '-outdir', outdir, '-output', 'vorta', ...
        sources{:});
  end
  write_help(root, n, fullfile(outdir, 'vorta.m'));
end

% The help file of size n from the template that the CMake build fills too.
function write_help(root, n, file)
  version = strtrim(regexp(fileread(fullfile(root, 'VERSION')), '[^\r\n]+', 'match', 'once'));
  text = fileread(fullfile(root, 'gateway', 'vorta.m.in'));
  text = strrep(text, '@VORTA_N@', sprintf('%d', n));
  text = strrep(text, '@PROJECT_VERSION@', version);
  % A placeholder added to the template but not here would reach the user.
  left = regexp(text, '@\w+@', 'match', 'once');
  if ~isempty(left)
    error('make_vorta: %s in gateway/vorta.m.in is not filled in', left);
  end
  fid = fopen(file, 'w');
  if fid < 0
    error('make_vorta: cannot write %s', file);
  end
  fwrite(fid, text);
  fclose(fid);
end
