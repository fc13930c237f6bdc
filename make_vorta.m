function outdir = make_vorta(n, outdir, target)
%MAKE_VORTA  Build a vorta plug-in with the mex command of the running host.
%   make_vorta(n) builds the plug-in for size n (2 or 1) into build-user/nN
%   beside this file; make_vorta(n, outdir) builds it into outdir. Beside it
%   goes the help file vorta.m for size n, filled in from gateway/vorta.m.in
%   and the version in VERSION. Returns the folder to addpath.
%
%   make_vorta('batch') builds vorta_batch (many problems of either size in
%   one call) into build-user, or make_vorta('batch', outdir) into outdir,
%   with its help file vorta_batch.m.
%
%   make_vorta('batch', outdir, target) compiles vorta_batch's objects for
%   another machine, named as computer() names it there (such as
%   'aarch64-unknown-linux-gnu'), with the compiler that the environment
%   variable CXX names, and leaves them in outdir for linking there.
%   GNU Octave only.
%
%   GNU Octave: mkoctfile --mex, giving vorta.mex.
%   MATLAB: mex -compatibleArrayDims with the host's own mex.h, giving
%   vorta.<mexext>. That branch has not been run by this project's tests.
  root = fileparts(mfilename('fullpath'));
  if nargin >= 1 && ischar(n) && strcmp(n, 'batch')
    if nargin < 2
      outdir = fullfile(root, 'build-user');
    end
    if nargin < 3
      target = '';
    end
    make_batch(root, outdir, target);
    return
  end
  if nargin < 1 || ~isnumeric(n) || ~isscalar(n) || ~any(n == [1 2])
    error('make_vorta: n must be 2 or 1, or ''batch''');
  end
  if nargin >= 3
    error('make_vorta: a target machine is for ''batch'' only');
  end
  inst = sprintf('n%d', n);
  if nargin < 2
    outdir = fullfile(root, 'build-user', inst);
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end
  % The solve and the kernels are headers, inlined into solver/records.cpp.
  sources = {'gateway/vorta.cpp', 'gateway/console_mex.cpp', 'console/format.cpp', ...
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
    opts = matlab_options('');
    % The Linux and macOS plug-ins carry the utilities; Windows' do not.
    if ~ispc
      sources{end + 1} = fullfile(root, 'util', 'util.cpp');
    end
    mex('-compatibleArrayDims', opts{:}, flags{:}, '-outdir', outdir, '-output', 'vorta', ...
        sources{:});
  end
  fill_template(root, 'vorta.m.in', {'@VORTA_N@', sprintf('%d', n)}, fullfile(outdir, 'vorta.m'));
end

% vorta_batch: its gateway, the batches and threads, and with GCC or Clang
% the units of vector lanes (lane_units). For another machine (target) the
% objects alone, into outdir.
function make_batch(root, outdir, target)
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end
  octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if ~isempty(target)
    if ~octave
      error('make_vorta: a target machine needs GNU Octave''s mkoctfile');
    end
    if ~ischar(target)
      error('make_vorta: the target must be named as computer() names it');
    end
    arch = target;
    lanes = true;
  elseif octave
    arch = computer();
    lanes = true;
  else
    arch = computer('arch');
    lanes = ~is_msvc();
  end
  objdir = tempname();
  mkdir(fullfile(objdir, 'vorta'));
  % vorta/version.h, which the CMake build generates from the same template.
  parts = strsplit(project_version(root), '.');
  fill_file(fullfile(root, 'cmake', 'templates', 'version.h.in'), ...
            {'@PROJECT_VERSION_MAJOR@', parts{1}, '@PROJECT_VERSION_MINOR@', parts{2}, ...
             '@PROJECT_VERSION_PATCH@', parts{3}, '@PROJECT_VERSION@', project_version(root)}, ...
            fullfile(objdir, 'vorta', 'version.h'));
  flags = {['-I' root], ['-I' fullfile(root, 'include')], ['-I' objdir]};
  units = {'gateway/vorta_batch.cpp', ''; 'batch/batch.cpp', ''; 'batch/threads.cpp', ''};
  if lanes
    [define, own_units] = lane_units(arch);
    flags = [flags define];
    units = [units; own_units];
  end
  objects = cell(1, size(units, 1));
  % For another machine the objects are what is built.
  if ~isempty(target)
    objects_to = outdir;
  else
    objects_to = objdir;
  end
  try
    for k = 1:size(units, 1)
      [~, name] = fileparts(units{k, 1});
      source = fullfile(root, units{k, 1});
      if octave
        own = {};
        if ~isempty(units{k, 2}), own = strsplit(units{k, 2}, ' '); end
        objects{k} = fullfile(objects_to, [name '.o']);
        % The source first: mkoctfile drops a source that follows a flag it
        % does not know (such as -mavx2) and compiles nothing.
        [output, status] = mkoctfile('-c', source, '-std=c++17', '-O3', '-ffp-contract=off', ...
                                     '-fno-exceptions', flags{:}, own{:}, '-o', objects{k});
        if status ~= 0
          error('make_vorta: mkoctfile failed on %s:\n%s', units{k, 1}, output);
        end
      else
        opts = matlab_options(units{k, 2});
        mex('-c', '-compatibleArrayDims', opts{:}, flags{:}, '-outdir', objdir, source);
        found = dir(fullfile(objdir, [name '.o*']));
        objects{k} = fullfile(objdir, found(1).name);
      end
    end
    if ~isempty(target)
      remove_dir(objdir);
      return
    end
    if octave
      libs = {};
      if isunix() && ~ismac()
        libs = {'-lpthread'};
      end
      [output, status] = mkoctfile('--mex', objects{:}, libs{:}, '-o', ...
                                   fullfile(outdir, 'vorta_batch.mex'));
      if status ~= 0
        error('make_vorta: mkoctfile failed linking vorta_batch:\n%s', output);
      end
    else
      mex('-compatibleArrayDims', '-outdir', outdir, '-output', 'vorta_batch', objects{:});
    end
  catch e
    remove_dir(objdir);
    rethrow(e);
  end
  remove_dir(objdir);
  fill_template(root, 'vorta_batch.m.in', {}, fullfile(outdir, 'vorta_batch.m'));
end

% The units of vector lanes for a machine as computer() names it, each with
% its own flags (never FMA: every lane keeps the single solve's bits), and
% the define that has the batches choose among them at run time: on x86-64
% one per instruction set, on arm64 NEON, which every arm64 processor runs.
% Elsewhere none: batches run one lane at a time, with the same bits.
function [define, units] = lane_units(arch)
  define = {};
  units = cell(0, 2);
  if ~isempty(regexp(arch, '^(x86_64|glnxa64|win64|maci64)', 'once'))
    define = {'-DVORTA_LANES_X86'};
    units = {'batch/unit_sse2.cpp', ''; 'batch/unit_avx2.cpp', '-mavx2';
             'batch/unit_avx512.cpp', '-mavx512f -mavx512dq'};
  elseif ~isempty(regexp(arch, '^(aarch64|arm64|maca64)', 'once'))
    define = {'-DVORTA_LANES_NEON'};
    units = {'batch/unit_neon.cpp', ''};
  end
end

function msvc = is_msvc()
  cc = mex.getCompilerConfigurations('C++', 'Selected');
  msvc = ispc && strncmpi(cc.ShortName, 'MSVC', 4);
end

% The compiler options for MATLAB's mex, with `extra` for GCC and Clang.
function opts = matlab_options(extra)
  if is_msvc()
    opts = {'COMPFLAGS=$COMPFLAGS /std:c++17'};
  else
    opts = {strtrim(['CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off ' extra]), ...
            'CXXOPTIMFLAGS=-O3 -DNDEBUG'};
  end
end

function version = project_version(root)
  version = strtrim(regexp(fileread(fullfile(root, 'VERSION')), '[^\r\n]+', 'match', 'once'));
end

% gateway/<template> with its placeholders filled in (the CMake build fills
% the same templates), written to file.
function fill_template(root, template, values, file)
  fill_file(fullfile(root, 'gateway', template), ...
            [values, {'@PROJECT_VERSION@', project_version(root)}], file);
end

function fill_file(template, values, file)
  text = fileread(template);
  for k = 1:2:numel(values)
    text = strrep(text, values{k}, values{k + 1});
  end
  % A placeholder added to the template but not here would reach the user.
  left = regexp(text, '@\w+@', 'match', 'once');
  if ~isempty(left)
    [~, name, ext] = fileparts(template);
    error('make_vorta: %s in %s%s is not filled in', left, name, ext);
  end
  fid = fopen(file, 'w');
  if fid < 0
    error('make_vorta: cannot write %s', file);
  end
  fwrite(fid, text);
  fclose(fid);
end

function remove_dir(d)
  if exist(d, 'dir')
    if exist('OCTAVE_VERSION', 'builtin')
      confirm_recursive_rmdir(false);
    end
    rmdir(d, 's');
  end
end
