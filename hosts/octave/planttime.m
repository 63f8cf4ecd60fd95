function t = planttime(t, n)
% PLANTTIME  The plant's time after n more steps, as the plant counts it.
%
%   t = planttime(t)       % after one step
%   t = planttime(t, n)    % after n steps (a whole number, 0 or more)
%
% plantstep does not return the time: a loop of one's own carries it. The
% plant adds its step (plantcontrol('info').step_hours, the single-precision
% value of 1/3600 h) once a step, so t after n steps is that sum n times
% over, not t + n * step. With this time the controller (plantcontrol
% 'update') and the next plantstep see the plant's own clock.
%
% Example:
%   [x, dx, y, u, p] = plantstep(50, t, x, y, u, 1, p);
%   t = planttime(t);
%
% Errors (identifier planttime:<name>): nargin, time (not a real double
% scalar), steps (not a whole number 0 or more).
persistent step
if nargin < 1 || nargin > 2 || nargout > 1
  error('planttime:nargin', 'planttime: usage: t = planttime(t) or planttime(t, n)');
end
if nargin < 2, n = 1; end
if ~isa(t, 'double') || ~isscalar(t) || ~isreal(t) || ~isfinite(t)
  error('planttime:time', 'planttime: t must be a finite real double, the plant''s time in h');
end
if ~isnumeric(n) || ~isscalar(n) || ~isreal(n) || ~(n >= 0) || n ~= floor(n) || ~isfinite(n)
  error('planttime:steps', 'planttime: n must be a whole number of steps, 0 or more');
end
if isempty(step), step = plantcontrol('info').step_hours; end
for k = 1:n
  t = t + step;
end
end
