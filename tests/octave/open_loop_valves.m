function rows = open_loop_valves()
% An open-loop plug-in loop of 900 steps that writes two valve commands by
% hand: the reactor coolant valve to 35 % after 180 steps (0.05 h) and
% valve 5 to 20 % after 360 (0.1 h). Rows every 60 steps: time, meas, mv.
[t, x, dx, y, u, p] = plantstart(50);
step = double(single(1/3600));
rows = [t, y', u'];
for n = 0:899
  if n == 180, u(10) = 35; end
  if n == 360, u(5) = 20; end
  [x, dx, y, u, p] = plantstep(50, t, x, y, u, 1, p);
  t = t + step;
  if mod(n + 1, 60) == 0, rows(end + 1, :) = [t, y', u']; end
end
end
