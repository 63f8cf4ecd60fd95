function build_mex()
% BUILD_MEX  Build the plug-ins plantstart, plantstep and plantcontrol with mex.
%
%   build_mex
%
% Compiles the plug-ins from the sources in this folder into this folder
% (the JSON library's headers, nlohmann/json.hpp, on the compiler's path),
% with the flags the plant's exact results need: -ffp-contract=off and
% -fno-fast-math (each operation rounded to double in the order written).
% Runs in MATLAB (mex with a supported C++17 compiler) and in GNU Octave
% (whose mex takes the compiler flags from the environment and refuses
% MATLAB's CXXFLAGS=... argument). Then add this folder and the folder of
% the help files and simulate.m (../inst) to the path:
%   addpath(pwd); addpath(fullfile(pwd, '..', 'inst'));
%   r = simulate('hours', 1, 'png', '');

here = fileparts(mfilename('fullpath'));
sources = strsplit(strtrim(fileread(fullfile(here, 'SOURCES'))));
sources = cellfun(@(s) fullfile(here, s), sources, 'UniformOutput', false);
exact = '-ffp-contract=off -fno-fast-math';
includes = {['-I', here], ['-I', fullfile(here, 'include')]};
octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if octave
  % Octave puts the plug-in's name before its error messages itself.
  flags = [includes, {'-DPLANT_HOST_PREFIXES_NAME=1'}];
  if isunix() && ~ismac()   % only mexFunction exported: each plug-in keeps its own model
    flags = [flags, {['-Wl,--version-script=', fullfile(here, 'mexfunction.map')], '-Wl,-Bsymbolic'}];
  end
  old = getenv('CXXFLAGS');
  restore = onCleanup(@() setenv('CXXFLAGS', old));
  setenv('CXXFLAGS', strtrim([strtrim(mkoctfile('-p', 'CXXFLAGS')), ' -std=c++17 ', exact]));
else
  flags = [includes, {['CXXFLAGS=$CXXFLAGS -std=c++17 ', exact]}];
end
for name = {'plantstart', 'plantstep', 'plantcontrol'}
  plugin = fullfile(here, [name{1}, '.cpp']);
  if octave
    mex(flags{:}, plugin, sources{:}, '-o', fullfile(here, [name{1}, '.', mexext()]));
  else
    mex(flags{:}, '-outdir', here, plugin, sources{:});
  end
end
end
