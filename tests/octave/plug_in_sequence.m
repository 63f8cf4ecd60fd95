function R = plug_in_sequence(between)
% A fixed sequence of valid calls of both plug-ins, with between(stage)
% called at five points in it (pass [] for none). The results depend on
% the plug-ins' persistent parts: plantstart's store (the second start
% solves from the first start's temperatures) and plantstep's derivative
% buffer (a call of step_count 0 returns the previous evaluation's).
if isempty(between), between = @(stage) []; end
step = double(single(1/3600));
R = {};
between('before any start');
[t, x, dx, y, u, p] = plantstart(50);
R{end + 1} = {t, x, dx, y, u, p};
between('after the first start');
[t, x, dx, y, u, p] = plantstart(50);
R{end + 1} = {t, x, dx, y, u, p};
between('before any step');
[R{end + 1}{1:5}] = plantstep(50, 0.25, x, y, u, 0, p);  % deriv buffer still zero
p(849 + [1 8]) = 1;
[x, dx, y, u, p] = plantstep(50, t, x, y, u, 60, p);
for k = 1:60, t = t + step; end
R{end + 1} = {x, dx, y, u, p};
between('after a step');
[R{end + 1}{1:5}] = plantstep(50, t, x, y, u, 0, p);     % deriv of the last step
[R{end + 1}{1:5}] = plantstep(50, t, x, y, u, 30, p);
between('at the end');
[R{end + 1}{1:5}] = plantstep(50, t, x, y, u, -1, p);
end
