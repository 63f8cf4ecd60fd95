function varargout = plantstep(varargin)
% PLANTSTEP  Advance the plant model by explicit-Euler steps of one second.
%
%   [state, deriv, meas, mv, packed_state, trip] = ...
%       plantstep(state_count, time, state, meas, mv, step_count, packed_state)
%
% Runs trunc(step_count) Euler steps of 1/3600 h (the single-precision value
% double(single(1/3600)) = 0.00027777778450399637 h) from the given time and
% returns the new situation. The plug-in keeps nothing that matters between
% calls: pass back the meas and packed_state it returned last, and advance
% your own copy of the time, one step at a time:
%   step = double(single(1/3600));  for k = 1:step_count, time = time + step; end
%
% Inputs (real double arrays; only the first n elements are read):
%   state_count   1x1   number of leading states to integrate, truncated
%                       toward zero; 50 in normal use, 38 holds the valve
%                       positions fixed, 0 or less integrates none. At most 50.
%   time          1x1   model time in hours at the start of the first step;
%                       exactly 0 resets the disturbances, primes the
%                       analyzers and adds no noise (first evaluation only)
%   state         50x1  state vector at time (layout: see help plantstart)
%   meas          41x1  measurements as last returned; 23-41 hold the analyzer
%                       readings between their sampling instants
%   mv            12x1  valve commands in percent (0 to 100 in normal use)
%   step_count    1x1   number of Euler steps, truncated toward zero; below 1
%                       no step runs
%   packed_state  869x1 packed persistent state as last returned by either
%                       plug-in; set disturbance flag k (1 to 20) on with
%                       packed_state(849 + k) = 1
%
% Outputs (new real double column vectors; ask for as many as you need):
%   state         50x1  state after the last step
%   deriv         50x1  derivatives per hour from the last evaluation (taken
%                       at the start of the last step); with no step, those
%                       of this plug-in's previous evaluation (zero before any)
%   meas          41x1  measurements from the last evaluation (units: see
%                       help plantstart)
%   mv            12x1  the valve commands, unchanged
%   packed_state  869x1 updated packed persistent state
%   trip          struct: the operating limits the model found crossed in
%                 this call's evaluations (none when no step runs):
%                   tripped  true when some evaluation crossed a limit
%                   time     h, time of the first such evaluation (NaN if none)
%                   limit    lowest-numbered limit it crossed (0 if none)
%                   limits   1xn, every limit it crossed (numbers 1-8)
%                   crossed  1xn, the limits crossed in the last evaluation
%                 The names and thresholds of the limits: plantcontrol('info').
%                 The first call whose trip.tripped is true holds the trip.
%
% When an operating limit is crossed the plant stops: with state_count 50
% deriv comes back all zero and the state no longer moves; trip says when
% and which limit.
%
% Errors (identifier plantstep:<name>): nargin (not exactly seven inputs),
% nargout (more than six outputs), notDouble (an input not a real full
% double array), tooShort (an input with fewer elements than listed above),
% stateCount (NaN, or truncated value above 50 or below -2147483648),
% stepCount (NaN, or truncated value outside -2147483648..2147483647).
%
% Example: one simulated minute with disturbance flag 8 on
%   [t, x, dx, y, u, p] = plantstart(50);
%   p(849 + 8) = 1;
%   [x, dx, y, u, p] = plantstep(50, t, x, y, u, 60, p);
%   step = double(single(1/3600));
%   for k = 1:60, t = t + step; end
%   fprintf('t = %.4f h, reactor pressure %.1f kPa\n', t, y(7));
%
% See also: plantstart, plantcontrol.

% This body runs only when the compiled plug-in is not found on the path in
% front of this help file.
error('plantstep:notBuilt', ...
      ['plantstep: the compiled plug-in (plantstep.%s) was not found. ', ...
       'Build the project (cmake --build <build>) and add the ', ...
       '<build>/gateways folder to the path.'], mexext());
end
