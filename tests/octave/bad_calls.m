% The bad calls of test_bad_inputs, made at one stage of plug_in_sequence
% with valid arrays t, x, y, u, p to vary: each must raise its identifier.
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
for group = {steps, starts}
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
    assert(~isempty(strfind(err.message, fn)), '%s: message does not name %s', id, fn);
  end
  bad_calls_made = bad_calls_made + 1;
end
end
