function R = run_fresh(code)
% Runs Octave code in a fresh octave-cli process (plug-ins loaded anew, their
% stores and derivative buffers zero) and returns the variable R it defines.
% The child gets the same plug-in and test folders on its path.
octave = getenv('PLANT_OCTAVE');
if isempty(octave), octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli'); end
out = [tempname(), '.bin'];
setenv('PLANT_FRESH_CODE', code);
setenv('PLANT_FRESH_OUT', out);
setenv('PLANT_FRESH_PATH', [fileparts(which('plantstep')), pathsep(), fileparts(mfilename('fullpath'))]);
cmd = sprintf(['"%s" --norc --quiet --no-history --eval "addpath(getenv(''PLANT_FRESH_PATH'')); ', ...
               'eval(getenv(''PLANT_FRESH_CODE'')); save(''-binary'', getenv(''PLANT_FRESH_OUT''), ''R'');"'], ...
              octave);
[status, text] = system(cmd);
if status ~= 0
  error('run_fresh:child', 'fresh octave process failed (%d):\n%s', status, text);
end
data = load(out);
delete(out);
R = data.R;
end
