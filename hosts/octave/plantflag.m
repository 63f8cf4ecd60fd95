function p = plantflag(p, flag, on)
% PLANTFLAG  Switch a disturbance flag of the plant on or off.
%
%   p = plantflag(p, flag, on)
%
% p is the plant's packed state (the last output of plantstart and
% plantstep); flag is a flag's key (see plantcontrol('info').flags, e.g.
% 'feed_3_loss') or its number 1-20; on is true or false (or 1 or 0). The
% change acts from the next plantstep, as a flag written into p does. p
% comes back with only that flag's element changed.
%
% Example:
%   [t, x, dx, y, u, p] = plantstart(50);
%   p = plantflag(p, 'feed_3_loss', true);      % or plantflag(p, 6, 1)
%
% Errors (identifier plantflag:<name>): nargin, packedState (p is not a
% real double vector of the packed state's length), unknownKey, badNumber
% (not a whole number 1-20), on (not true, false, 1 or 0).
persistent info
if nargin ~= 3 || nargout > 1
  error('plantflag:nargin', 'plantflag: usage: p = plantflag(p, flag, on)');
end
if isempty(info), info = plantcontrol('info'); end
elements = info.flag_elements;
if ~isa(p, 'double') || ~isreal(p) || ~isvector(p) || numel(p) < max(elements)
  error('plantflag:packedState', ['plantflag: p must be the plant''s packed state, a real ', ...
        'double vector of at least %d elements (the last output of plantstart or plantstep)'], ...
        max(elements));
end
keys = {info.flags.key};
if ischar(flag)
  k = find(strcmp(keys, flag));
  if isempty(k)
    error('plantflag:unknownKey', 'plantflag: unknown flag ''%s''; known: 1 to %d or %s', ...
          flag, numel(keys), strjoin(keys, ', '));
  end
elseif isnumeric(flag) && isscalar(flag) && isreal(flag) && any(flag == 1:numel(keys))
  k = double(flag);
else
  error('plantflag:badNumber', 'plantflag: flag must be a key or a whole number from 1 to %d', ...
        numel(keys));
end
if ~((islogical(on) || isnumeric(on)) && isscalar(on) && any(on == [0 1]))
  error('plantflag:on', 'plantflag: on must be true or false (1 or 0)');
end
p(elements(k)) = double(on);
end
