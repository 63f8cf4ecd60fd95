function varargout = plantstart(varargin)
% PLANTSTART  Put the plant model at its base-case operating point.
%
%   [time, state, deriv, meas, mv, packed_state] = plantstart(state_count)
%
% Loads every model parameter and the base-case state, evaluates the model
% once at time 0 and returns the situation a simulation starts from. Hand
% the outputs to plantstep on its first call.
%
% Input (a real double array; only its first element is read):
%   state_count   1x1   number of states the shutdown freeze applies to,
%                       truncated toward zero; 50 in normal use. At most 50;
%                       zero and negative values are allowed (no freeze).
%
% Outputs (new real double column vectors; ask for as many as you need):
%   time          1x1   initial model time: 0 h
%   state         50x1  initial state: 1-9 reactor (holdups of components
%                       1-8 in lb-mol, energy in MMBTU), 10-18 separator,
%                       19-27 stripper, 28-36 feed header, 37-38 reactor and
%                       separator coolant outlet temperatures in deg C,
%                       39-50 valve positions in percent
%   deriv         50x1  time derivatives of the state at time 0, per hour
%   meas          41x1  measurements at time 0: 1-22 continuous readings in
%                       engineering units (kPa above atmospheric, percent of
%                       level span, thousand standard m3/h, kg/h, kW, deg C),
%                       without noise; 23-41 analyzer compositions in mol
%                       percent, primed without noise
%   mv            12x1  valve commands in percent, equal to state(39:50)
%   packed_state  869x1 packed persistent model state (parameters, process
%                       variables, random-walk segments, random generator
%                       state in element 849, disturbance flags 1-20 in
%                       elements 850-869, all 0 here)
%
% The plug-in keeps its data store between calls and does not clear it: the
% temperature solves of a later start begin from the previous start's
% temperatures, so a later start may differ from the first in the last bits.
% To start as in a new session, unload the plug-ins first:
%   clear plantstart plantstep
% (simulate does this before every run).
%
% Errors (identifier plantstart:<name>): nargin (not exactly one input),
% nargout (more than six outputs), notDouble (input not a real full double
% array), tooShort (empty input), stateCount (NaN, or truncated value above
% 50 or below -2147483648).
%
% Example:
%   [t, x, dx, y, u, p] = plantstart(50);
%   fprintf('reactor pressure %.1f kPa, temperature %.2f deg C\n', y(7), y(9));
%
% See also: plantstep, plantcontrol.

% This body runs only when the compiled plug-in is not found on the path in
% front of this help file.
error('plantstart:notBuilt', ...
      ['plantstart: the compiled plug-in (plantstart.%s) was not found. ', ...
       'Build the project (cmake --build <build>) and add the ', ...
       '<build>/gateways folder to the path.'], mexext());
end
