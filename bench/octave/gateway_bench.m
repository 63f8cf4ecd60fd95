% Cost of one plantstep call with step_count 1 against nullstep, a plug-in
% that takes and returns arrays of the same sizes and does nothing else.
% Both are timed side by side in this one process, interleaved, over many
% calls and repetitions; the figures are the per-call minimum and median of
% the repetitions, their ratios, and the median of the ratios taken within
% each repetition.
%
% Run from the build tree (the build copies this file next to nullstep):
%   OPENBLAS_NUM_THREADS=1 octave-cli --norc --no-history <build>/bench/octave/gateway_bench.m
% (one BLAS thread keeps Octave's idle worker threads from adding noise).
% Optional: set calls and reps before running it as a script.

here = fileparts(mfilename('fullpath'));
addpath(here);
if exist('plantstep') ~= 3
  gw = getenv('PLANT_GATEWAY_DIR');
  if isempty(gw), gw = fullfile(here, '..', '..', 'gateways'); end
  addpath(gw);
end
if exist('plantstep') ~= 3 || exist('nullstep') ~= 3
  error('gateway_bench:missing', 'plantstep or nullstep plug-in not found; build the project first');
end
if ~exist('calls', 'var'), calls = 2000; end
if ~exist('reps', 'var'), reps = 101; end

% A typical call: positive time (noise on), state and packed state of a run.
step = double(single(1/3600));
[t, x, dx, y, u, p] = plantstart(50);
[x, dx, y, u, p] = plantstep(50, t, x, y, u, 60, p);
for k = 1:60, t = t + step; end

t_null = zeros(reps, 1);
t_step = zeros(reps, 1);
t_loop = zeros(reps, 1);
for r = 1:reps + 1                        % repetition 0 warms up
  tic;
  for k = 1:calls
  end
  el_loop = toc;
  tic;
  for k = 1:calls
    [x1, d1, y1, u1, p1] = nullstep(50, t, x, y, u, 1, p);
  end
  el_null = toc;
  tic;
  for k = 1:calls
    [x1, d1, y1, u1, p1] = plantstep(50, t, x, y, u, 1, p);
  end
  el_step = toc;
  if r > 1
    t_loop(r - 1) = el_loop / calls;
    t_null(r - 1) = el_null / calls;
    t_step(r - 1) = el_step / calls;
  end
end

us = 1e6;
fprintf('calls per repetition %d, repetitions %d\n', calls, reps);
fprintf('%-28s %10s %10s\n', 'per call (us)', 'min', 'median');
fprintf('%-28s %10.3f %10.3f\n', 'empty loop iteration', us * min(t_loop), us * median(t_loop));
fprintf('%-28s %10.3f %10.3f\n', 'nullstep (7 in, 5 out)', us * min(t_null), us * median(t_null));
fprintf('%-28s %10.3f %10.3f\n', 'plantstep, step_count 1', us * min(t_step), us * median(t_step));
fprintf('ratio plantstep / nullstep: min %.3f, median %.3f (limit 1.3)\n', ...
        min(t_step) / min(t_null), median(t_step) / median(t_null));
% The host's speed can change from one second to the next; the two plug-ins
% of one repetition run within a few tens of milliseconds of each other, so
% the ratio within each repetition is the steadier figure.
fprintf('median of the per-repetition ratios: %.3f (limit 1.3)\n', median(t_step ./ t_null));
