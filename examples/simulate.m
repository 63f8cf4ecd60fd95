function result = simulate(varargin)
% SIMULATE  Run the plant from its base case, under its base controller.
%
%   result = simulate()
%   result = simulate('hours', 48, 'fault', '6@1', 'csv', 'run.csv', ...)
%
% Starts the plant (plantstart) and the base controller (plantcontrol) and
% steps the plant one second at a time (plantstep), the controller updated
% after every step, until an operating limit stops the plant or the time is
% up. Prints key measurements every simulated hour, says whether and when
% a limit tripped and which (as the model reports it), and writes one row
% per simulated minute to a CSV file and the key trends to a PNG.
%
% Options (name, value; values may be text, as from a shell script):
%   hours      simulated hours (default 48)
%   fault      '' (default) or 'K@T' or 'K@T-T2': disturbance flag K (1-20)
%              on from T hours (and off again at T2); several separated
%              by commas. A change at T acts from the first step at or
%              after T.
%   open_loop  true: valve commands held at the base case, no controller
%              (default false)
%   seed       seed of the plant's random generator, 1-4294967295
%              (default: the base case's)
%   csv        CSV file (default simulation.csv): time_h, meas_1..meas_41,
%              mv_1..mv_12, state_1..state_50, one row per simulated minute
%              from the start; mv are the commands for the next step
%   png        PNG of the key trends (default simulation.png; '' for none),
%              fault changes and a trip marked
%
% The run is the same, bit for bit, as `plantsim run` with the same hours,
% faults, seed and loop (--record meas,mv,state for the same CSV columns).
% Files are written under a temporary name and then renamed.
%
% result has fields rows (the CSV matrix), header, tripped, trip_time_h,
% trip_limit (number, 0 if none), trip_limits (keys of the limits crossed
% at the trip), closed_loop and faults (the flag changes in time order:
% rows [step index, flag, 1 for on or 0 for off]).
%
% Example:
%   addpath('build/gateways'); addpath('examples');
%   r = simulate('hours', 12, 'fault', '6@1', 'png', 'feed3_loss.png');

o = parse_options(varargin);
find_plugins();
info = plantcontrol('info');

state_count = 50;
step = double(single(1/3600));      % h, the plug-in's Euler step
row_steps = 60;                     % one CSV row per simulated minute
table_steps = 3600;                 % one table row per simulated hour
total = step_index(o.hours);
events = schedule(o.faults);

[t, x, dx, y, u, p] = plantstart(state_count);
if ~isempty(o.seed), p(849) = o.seed; end
if ~o.open_loop, ctrl = plantcontrol('start', t, y, u); end

header = [{'time_h'}, numbered('meas', 41), numbered('mv', 12), numbered('state', 50)];
rows = zeros(floor(total / row_steps) + 1, numel(header));
rows(1, :) = [t, y', u', x'];
filled = 1;

shown = table_columns(info);
fprintf('Plant run from the base case, %s, %g h', mode_text(o), o.hours);
for e = 1:size(events, 1)
  fprintf('%s flag %d (%s) %s at %.4f h', ifelse(e == 1, ';', ','), events(e, 2), ...
          info.flags(events(e, 2)).key, ifelse(events(e, 3), 'on', 'off'), events(e, 1) / 3600);
end
fprintf('\n');
print_header(info, shown);
print_row(t, y, shown, info);

trip = struct('tripped', false);
next_event = 1;
n = 0;
while n < total
  while next_event <= size(events, 1) && events(next_event, 1) <= n
    p(849 + events(next_event, 2)) = events(next_event, 3);
    next_event = next_event + 1;
  end
  [x, dx, y, u, p, trip] = plantstep(state_count, t, x, y, u, 1, p);
  t = t + step;
  if ~o.open_loop, [u, ctrl] = plantcontrol('update', ctrl, t, y, u); end
  n = n + 1;
  if trip.tripped, break; end
  if mod(n, row_steps) == 0
    filled = filled + 1;
    rows(filled, :) = [t, y', u', x'];
    if mod(n, table_steps) == 0, print_row(t, y, shown, info); end
  end
end
rows = rows(1:filled, :);

result.tripped = trip.tripped;
result.trip_time_h = NaN;
result.trip_limit = 0;
result.trip_limits = {};
if trip.tripped || mod(n, table_steps) ~= 0
  print_row(t, y, shown, info);                % where the run ended
end
if trip.tripped
  result.trip_time_h = trip.time;
  result.trip_limit = trip.limit;
  result.trip_limits = arrayfun(@(k) info.limits(k).key, trip.limits, 'UniformOutput', false);
  l = info.limits(trip.limit);
  fprintf('Shutdown at t = %.4f h (%.1f min): limit %d %s (%s, %g %s)', trip.time, ...
          60 * trip.time, l.number, l.key, l.description, l.threshold, l.unit);
  if numel(trip.limits) > 1
    fprintf('; also crossed: %s', strjoin(result.trip_limits(2:end), ', '));
  end
  fprintf('\n');
else
  fprintf('No operating limit tripped within %g h.\n', o.hours);
end
result.closed_loop = ~o.open_loop;
result.faults = events;
result.rows = rows;
result.header = header;

write_csv(o.csv, header, rows);
fprintf('Wrote %d rows of %d columns to %s\n', size(rows, 1), numel(header), o.csv);
if ~isempty(o.png)
  plot_trends(o.png, info, rows, events, result, o);
  fprintf('Wrote the trends to %s\n', o.png);
end
end

% --- options ---------------------------------------------------------------

function o = parse_options(args)
o = struct('hours', 48, 'fault', '', 'open_loop', false, 'seed', [], ...
           'csv', 'simulation.csv', 'png', 'simulation.png');
if mod(numel(args), 2) ~= 0
  error('simulate:option', 'simulate: options come in name, value pairs; got %d arguments', ...
        numel(args));
end
for k = 1:2:numel(args)
  name = args{k};
  value = args{k + 1};
  if ~ischar(name) || ~isfield(o, name)
    error('simulate:option', ['simulate: unknown option %s; allowed: hours, fault, ', ...
          'open_loop, seed, csv, png'], disp_text(name));
  end
  o.(name) = value;
end
o.hours = number_option('hours', o.hours);
if ~(o.hours > 0) || isinf(o.hours)
  error('simulate:hours', 'simulate: hours must be a finite number > 0, got %g', o.hours);
end
if ischar(o.open_loop)
  switch lower(o.open_loop)
    case {'1', 'true', 'yes'}, o.open_loop = true;
    case {'', '0', 'false', 'no'}, o.open_loop = false;
    otherwise
      error('simulate:openLoop', 'simulate: open_loop must be true or false, got "%s"', o.open_loop);
  end
end
o.open_loop = logical(o.open_loop);
if ~isempty(o.seed)
  o.seed = number_option('seed', o.seed);
  if ~(o.seed >= 1 && o.seed <= 4294967295) || o.seed ~= floor(o.seed)
    error('simulate:seed', 'simulate: seed must be a whole number from 1 to 4294967295, got %.17g', ...
          o.seed);
  end
end
o.faults = parse_faults(o.fault);
for f = {'csv', 'png'}
  if ~ischar(o.(f{1})) || (strcmp(f{1}, 'csv') && isempty(o.csv))
    error('simulate:fileName', 'simulate: %s must be a file name', f{1});
  end
  folder = fileparts(o.(f{1}));
  if ~isempty(folder) && ~exist(folder, 'dir')   % found now, not after the run
    error('simulate:fileName', 'simulate: %s %s: there is no folder %s', f{1}, o.(f{1}), folder);
  end
end
end

function v = number_option(name, v)
given = v;
if ischar(v), v = str2double(v); end
if ~isnumeric(v) || ~isscalar(v) || ~isreal(v) || isnan(v)
  error(['simulate:', name], 'simulate: %s must be a number, got %s', name, disp_text(given));
end
v = double(v);
end

function t = disp_text(v)
if ischar(v), t = ['"', v, '"']; else, t = ['a ', class(v), ' of size ', mat2str(size(v))]; end
end

function faults = parse_faults(text)
% Rows [flag, on_h, off_h] (off_h NaN: stays on).
faults = zeros(0, 3);
if isempty(text), return; end
if ~ischar(text)
  error('simulate:fault', 'simulate: fault must be text such as ''6@1'' or ''6@1-5''');
end
for part = strsplit(text, ',')
  m = regexp(strtrim(part{1}), '^(\d+)@([0-9.eE+]+)(?:-([0-9.eE+]+))?$', 'tokens', 'once');
  if isempty(m)
    error('simulate:fault', 'simulate: fault "%s": expected K@T or K@T-T2, e.g. 6@1 or 6@1-5', ...
          part{1});
  end
  flag = str2double(m{1});
  on_h = str2double(m{2});
  off_h = NaN;
  if numel(m) > 2 && ~isempty(m{3}), off_h = str2double(m{3}); end
  if ~(flag >= 1 && flag <= 20)
    error('simulate:fault', 'simulate: fault "%s": the flag must be 1 to 20', part{1});
  end
  if isnan(on_h) || (~isnan(off_h) && ~(step_index(off_h) > step_index(on_h)))
    error('simulate:fault', 'simulate: fault "%s": times must be numbers, the end after the onset', ...
          part{1});
  end
  faults(end + 1, :) = [flag, on_h, off_h];
end
end

function n = step_index(hours)
% The step index of a time: the nearest whole second when within 1e-6 s
% of it, else the next one (plantsim run counts the same way).
seconds = hours * 3600;
n = round(seconds);
if abs(seconds - n) > 1e-6, n = ceil(seconds); end
end

function events = schedule(faults)
% Rows [step index, flag, value], in time order; ties keep the given order.
events = zeros(0, 3);
for f = 1:size(faults, 1)
  events(end + 1, :) = [step_index(faults(f, 2)), faults(f, 1), 1];
  if ~isnan(faults(f, 3)), events(end + 1, :) = [step_index(faults(f, 3)), faults(f, 1), 0]; end
end
[~, order] = sort(events(:, 1));   % Octave's sort is stable
events = events(order, :);
end

function find_plugins()
% Puts the plug-ins on the path if they are not there yet: the build's
% gateways folder next to this file's parent.
names = {'plantstart', 'plantstep', 'plantcontrol'};
if all(cellfun(@(n) exist(n) == 3, names)), return; end
here = fileparts(mfilename('fullpath'));
gw = getenv('PLANT_GATEWAY_DIR');
if isempty(gw), gw = fullfile(here, '..', 'build', 'gateways'); end
if exist(gw, 'dir'), addpath(gw); end
if ~all(cellfun(@(n) exist(n) == 3, names))
  error('simulate:noPlugins', ['simulate: the plantstart, plantstep and plantcontrol plug-ins ', ...
        'were not found; build the project and addpath <build>/gateways (or run scripts/simulate.sh)']);
end
end

function names = numbered(prefix, n)
names = arrayfun(@(k) sprintf('%s_%d', prefix, k), 1:n, 'UniformOutput', false);
end

function v = ifelse(c, a, b)
if c, v = a; else, v = b; end
end

function t = mode_text(o)
% How the valves are driven, for the table's heading and the figure's.
t = ifelse(o.open_loop, 'valve commands held', 'base controller');
end

% --- table -------------------------------------------------------------------

function shown = table_columns(info)
% The measurements of the hourly table, by key.
keys = {'reactor_pressure', 'reactor_level', 'reactor_temp', 'separator_level', ...
        'stripper_level', 'product_flow', 'product_x7'};
all_keys = {info.meas.key};
shown = cellfun(@(k) find(strcmp(all_keys, k)), keys);
end

function print_header(info, shown)
fprintf('%8s', 'time');
for k = shown, fprintf(' %*s', column_width(info, k), info.meas(k).key); end
fprintf('\n%8s', 'h');
for k = shown, fprintf(' %*s', column_width(info, k), info.meas(k).unit); end
fprintf('\n');
end

function w = column_width(info, k)
w = max(9, numel(info.meas(k).key));
end

function print_row(t, y, shown, info)
fprintf('%8.4f', t);
for k = shown, fprintf(' %*.*f', column_width(info, k), 3, y(k)); end
fprintf('\n');
end

% --- files -------------------------------------------------------------------

function write_csv(file, header, rows)
% Under a temporary name, then renamed: an existing file is replaced whole
% or not at all.
tmp = [file, '.tmp'];
fid = fopen(tmp, 'w');
if fid < 0
  error('simulate:csv', 'simulate: cannot open %s for writing', tmp);
end
fprintf(fid, '%s\n', strjoin(header, ','));
fmt = [repmat('%.17g,', 1, numel(header) - 1), '%.17g\n'];
fprintf(fid, fmt, rows');
if fclose(fid) ~= 0
  delete(tmp);
  error('simulate:csv', 'simulate: writing %s failed', tmp);
end
move_into_place(tmp, file);
end

function move_into_place(tmp, file)
[err, msg] = rename(tmp, file);
if err ~= 0
  delete(tmp);
  error('simulate:file', 'simulate: cannot rename %s to %s: %s', tmp, file, msg);
end
end

function plot_trends(file, info, rows, events, result, o)
% Key trends against time, in a figure that is never shown: gnuplot (when
% Octave has it) draws without a display.
if any(strcmp(available_graphics_toolkits(), 'gnuplot'))
  warning('off', 'Octave:gnuplot-graphics', 'local');  % its caveats concern windows only
  graphics_toolkit('gnuplot');
end
panels = {{'reactor_pressure'}, {'reactor_temp'}, ...
          {'reactor_level', 'separator_level', 'stripper_level'}, {'product_flow'}, ...
          {'product_x7'}, {'purge_x2'}};
all_keys = {info.meas.key};
colors = {'blue', [0 0.35 0.8]; 'orange', [0.95 0.55 0]; 'green', [0.1 0.6 0.2]};
th = rows(:, 1);
t_end = max([th(end), 1 / 60, result.trip_time_h(result.tripped)]);
if result.tripped, t_end = 1.02 * t_end; end   % the trip line clear of the frame
f = figure('visible', 'off', 'position', [0 0 1200 900]);
cleanup = onCleanup(@() close(f));
for k = 1:numel(panels)
  subplot(3, 2, k);
  hold on;
  labels = {};
  for key = panels{k}
    m = find(strcmp(all_keys, key{1}));
    j = numel(labels) + 1;
    plot(th, rows(:, 1 + m), 'color', colors{j, 2});
    labels{j} = info.meas(m).key;
  end
  unit = info.meas(m).unit;
  mark_events(events, result);
  hold off;
  grid on;
  xlim([0, t_end]);
  xlabel('time [h]');
  ylabel(sprintf('[%s]', unit), 'interpreter', 'none');
  if numel(labels) > 1
    % Named in the title with their colours: a legend box would hide data.
    named = cellfun(@(l, c) sprintf('%s (%s)', l, c), labels, colors(1:numel(labels), 1)', ...
                    'UniformOutput', false);
    labels = {strjoin(named, ', ')};
  end
  title(labels{1}, 'interpreter', 'none');
end
axes('position', [0 0.95 1 0.05], 'visible', 'off');
faults = arrayfun(@(e) sprintf('flag %d %s at %.3g h', events(e, 2), ...
                  ifelse(events(e, 3), 'on', 'off'), events(e, 1) / 3600), ...
                  1:size(events, 1), 'UniformOutput', false);
heading = sprintf('Plant run, %s, %g h', mode_text(o), o.hours);
if ~isempty(faults), heading = [heading, '; ', strjoin(faults, ', ')]; end
if result.tripped
  heading = sprintf('%s; shutdown at %.3f h (%s)', heading, result.trip_time_h, ...
                    info.limits(result.trip_limit).key);
end
text(0.5, 0.5, heading, 'horizontalalignment', 'center', 'interpreter', 'none', 'fontsize', 12);
[folder, base] = fileparts(file);
tmp = fullfile(folder, [base, '.tmp.png']);
print(f, tmp, '-dpng', '-r100');
move_into_place(tmp, file);
end

function mark_events(events, result)
% Dashed red lines at the fault changes (labelled with the flag), a solid
% black one at a trip.
yl = ylim();
for e = 1:size(events, 1)
  te = events(e, 1) / 3600;
  plot([te te], yl, '--', 'color', [0.85 0.1 0.1], 'linewidth', 2);
  text(te, yl(2), sprintf(' flag %d %s', events(e, 2), ifelse(events(e, 3), 'on', 'off')), ...
       'color', [0.85 0.1 0.1], 'verticalalignment', 'top', 'interpreter', 'none');
end
if result.tripped
  plot([result.trip_time_h result.trip_time_h], yl, 'k-', 'linewidth', 2);
end
ylim(yl);
end
