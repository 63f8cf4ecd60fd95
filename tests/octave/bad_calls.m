% The bad calls of test_bad_inputs, made at one stage of plug_in_sequence
% with valid arrays t, x, y, u, p to vary: each must raise its identifier,
% with a message that names the plug-in once.
function bad_calls(stage, t, x, y, u, p)
global bad_calls_made;
a = {50, t + 0.5, x, y, u, 1, p};
with = @(k, v) [a(1:k - 1), {v}, a(k + 1:end)];
big = 2147483648;
%        inputs                         outputs  identifier
steps = {{},                            1, 'plantstep:nargin';
         a(1:6),                        1, 'plantstep:nargin';
         [a, {1}],                      1, 'plantstep:nargin';
         a,                             7, 'plantstep:nargout';
         with(1, int32(50)),            1, 'plantstep:notDouble';
         with(2, single(0.5)),          1, 'plantstep:notDouble';
         with(3, x > 0),                1, 'plantstep:notDouble';
         with(4, repmat('a', 41, 1)),       1, 'plantstep:notDouble';
         with(5, u + 1i),               1, 'plantstep:notDouble';
         with(5, complex(u, 0)),        1, 'plantstep:notDouble';
         with(7, sparse(p)),            1, 'plantstep:notDouble';
         with(6, {1}),                  1, 'plantstep:notDouble';
         with(3, struct('x', x)),       1, 'plantstep:notDouble';
         with(1, []),                   1, 'plantstep:tooShort';
         with(2, zeros(0, 1)),          1, 'plantstep:tooShort';
         with(3, x(1:49)),              1, 'plantstep:tooShort';
         with(4, y(1:40)),              1, 'plantstep:tooShort';
         with(5, u(1:11)),              1, 'plantstep:tooShort';
         with(6, []),                   1, 'plantstep:tooShort';
         with(7, p(1:868)),             1, 'plantstep:tooShort';
         with(1, 51),                   1, 'plantstep:stateCount';
         with(1, 1e300),                1, 'plantstep:stateCount';
         with(1, NaN),                  1, 'plantstep:stateCount';
         with(1, Inf),                  1, 'plantstep:stateCount';
         with(1, -Inf),                 1, 'plantstep:stateCount';
         with(1, -big - 1),             1, 'plantstep:stateCount';
         with(6, NaN),                  1, 'plantstep:stepCount';
         with(6, Inf),                  1, 'plantstep:stepCount';
         with(6, -Inf),                 1, 'plantstep:stepCount';
         with(6, big),                  1, 'plantstep:stepCount';
         with(6, -big - 1),             1, 'plantstep:stepCount'};
starts = {{},                           1, 'plantstart:nargin';
          {50, 1},                      1, 'plantstart:nargin';
          {50},                         7, 'plantstart:nargout';
          {int32(50)},                  1, 'plantstart:notDouble';
          {'2'},                        1, 'plantstart:notDouble';
          {50 + 1i},                    1, 'plantstart:notDouble';
          {sparse(50)},                 1, 'plantstart:notDouble';
          {true},                       1, 'plantstart:notDouble';
          {[]},                         1, 'plantstart:tooShort';
          {51},                         1, 'plantstart:stateCount';
          {NaN},                        1, 'plantstart:stateCount';
          {-Inf},                       1, 'plantstart:stateCount'};
ctl = plantcontrol('start', t, y, u);  % the controller keeps nothing in the plug-in
ctl_kept = ctl;
put = @(v, k, x) [v(1:k - 1); x; v(k + 1:end)];
controls = {{},                                   1, 'plantcontrol:nargin';
            {'start', t, y},                      1, 'plantcontrol:nargin';
            {'start', t, y, u, 1},                1, 'plantcontrol:nargin';
            {'info', ctl, 1},                       1, 'plantcontrol:nargin';
            {'start', t, y, u},                   2, 'plantcontrol:nargout';
            {'update', ctl, t, y, u},               3, 'plantcontrol:nargout';
            {5},                                  1, 'plantcontrol:command';
            {''},                                 1, 'plantcontrol:command';
            {['info'; 'info']},                   1, 'plantcontrol:command';
            {'stop'},                             1, 'plantcontrol:command';
            {['info' char(0) 'x']},               1, 'plantcontrol:command';
            {'START', t, y, u},                   1, 'plantcontrol:command';
            {repmat('a', 1, 100)},                1, 'plantcontrol:command';
            {'start', single(t), y, u},           1, 'plantcontrol:notDouble';
            {'start', t, y, u > 0},               1, 'plantcontrol:notDouble';
            {'update', int8(ctl), t, y, u},         1, 'plantcontrol:notDouble';
            {'setpoint', ctl, 'production', '20'},  1, 'plantcontrol:notDouble';
            {'start', t, y(1:40), u},             1, 'plantcontrol:tooShort';
            {'start', t, y, u(1:11)},             1, 'plantcontrol:tooShort';
            {'update', ctl(1:end - 1), t, y, u},    1, 'plantcontrol:tooShort';
            {'update', ctl, [], y, u},              1, 'plantcontrol:tooShort';
            {'setpoint', ctl, 'production', []},    1, 'plantcontrol:tooShort';
            {'info', ctl(1:10)},                    1, 'plantcontrol:tooShort';
            {'start', NaN, y, u},                 1, 'plantcontrol:notFinite';
            {'start', t, put(y, 41, Inf), u},     1, 'plantcontrol:notFinite';
            {'update', ctl, t, put(y, 1, NaN), u},  1, 'plantcontrol:notFinite';
            {'update', ctl, t, y, put(u, 12, -Inf)}, 1, 'plantcontrol:notFinite';
            {'setpoint', ctl, 'production', Inf},   1, 'plantcontrol:notFinite';
            {'setpoint', ctl, 'production', -20},   1, 'plantcontrol:outOfRange';
            {'setpoint', ctl, 1, 161},              1, 'plantcontrol:outOfRange';
            {'update', put(ctl, 1, NaN), t, y, u},  1, 'plantcontrol:badState';
            {'update', zeros(size(ctl)), t, y, u},  1, 'plantcontrol:badState';
            {'update', put(ctl, numel(ctl), 0.5), t, y, u}, 1, 'plantcontrol:badState';
            {'info', put(ctl, numel(ctl), 2)},        1, 'plantcontrol:badState';
            {'update', put(ctl, numel(ctl), 0), t, y, u}, 1, 'plantcontrol:notStarted';
            {'update', ctl, t - 1, y, u},           1, 'plantcontrol:time';
            {'setpoint', ctl, 'nonsense', 1},       1, 'plantcontrol:unknownKey';
            {'setpoint', ctl, ['production' char(0) 'x'], 20}, 1, 'plantcontrol:badName';
            {'manual', ctl, 'Reactor_temp', true},  1, 'plantcontrol:unknownKey';
            {'setpoint', ctl, 13, 1},               1, 'plantcontrol:badNumber';
            {'setpoint', ctl, 0, 1},                1, 'plantcontrol:badNumber';
            {'manual', ctl, 1.5, true},             1, 'plantcontrol:badNumber';
            {'manual', ctl, NaN, true},             1, 'plantcontrol:badNumber';
            {'setpoint', ctl, {1}, 1},              1, 'plantcontrol:badName';
            {'manual', ctl, int32(1), true},        1, 'plantcontrol:badName';
            {'setpoint', ctl, ['ab'; 'cd'], 1},     1, 'plantcontrol:badName';
            {'manual', ctl, 1, 2},                  1, 'plantcontrol:notLogical';
            {'manual', ctl, 1, 'on'},               1, 'plantcontrol:notLogical';
            {'manual', ctl, 1, []},                 1, 'plantcontrol:notLogical';
            {'changes', 5},                         1, 'plantcontrol:badRun';
            {'changes', struct('hours', 1, 'faults', '6@0.5')}, 1, 'plantcontrol:badRun';
            {'changes', struct('open_loop', true)}, 1, 'plantcontrol:hours';
            {'changes', struct('hours', 'x')},      1, 'plantcontrol:hours';
            {'changes', struct('hours', 1, 'open_loop', 'yes')}, 1, 'plantcontrol:openLoop';
            {'changes', struct('hours', 1, 'fault', 6)}, 1, 'plantcontrol:fault';
            {'changes', struct('hours', 1, 'valve', {{'3=5@0.5', 7}})}, 1, 'plantcontrol:valve';
            {'changes', struct('hours', 1, 'sample', 0)},         1, 'plantcontrol:sample';
            {'changes', struct('hours', 1, 'sample', 1.5)},       1, 'plantcontrol:sample';
            {'changes', struct('hours', 1, 'sample', 360000001)}, 1, 'plantcontrol:sample';
            {'changes', struct('hours', 1, 'sample', [60 60])},   1, 'plantcontrol:sample';
            {'changes', struct('hours', 1, 'seed', 0)},           1, 'plantcontrol:seed';
            {'changes', struct('hours', 1, 'seed', 4294967296)},  1, 'plantcontrol:seed';
            {'changes', struct('hours', 1)},        3, 'plantcontrol:nargout'};
for group = {steps, starts, controls}
  table = group{1};
  for c = 1:size(table, 1)
    [args, nout, id] = table{c, :};
    fn = strtok(id, ':');
    out = cell(1, nout);
    err = [];
    try
      [out{:}] = feval(fn, args{:});
    catch e
      err = e;
    end
    assert(~isempty(err), '%s (%s, case %d): no error', id, stage, c);
    assert(strcmp(err.identifier, id), '%s (%s, case %d): got "%s": %s', id, stage, c, ...
           err.identifier, err.message);
    % Named once, in front (Octave adds the name; the plug-in does not again).
    assert(strncmp(err.message, [fn, ': '], numel(fn) + 2) && ...
           numel(strfind(err.message, [fn, ': '])) == 1, '%s: message "%s" does not name %s once', ...
           id, err.message, fn);
  end
  bad_calls_made = bad_calls_made + 1;
end
assert(isequal(ctl, ctl_kept), 'a bad call changed the host''s ctrl');
end
