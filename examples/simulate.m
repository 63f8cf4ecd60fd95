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
% per sample interval to a CSV file and the key trends to a figure.
%
% Every call starts the plug-ins afresh: it clears plantstart and plantstep
% first (clear plantstart plantstep, which unloads them), so that the
% temperature solves start from zero as in a new session and every call
% gives the same bits, whatever ran before in the session.
%
% Options (name, value; values may be text, as from a shell script):
%   hours      simulated hours, more than 0 and at most 100000 (default 48)
%   fault      '' (default) or 'K@T' or 'K@T-T2': disturbance flag K (1-20
%              or a key of plantcontrol('info').flags) on from T hours (and
%              off again at T2)
%   setpoint   'NAME=VALUE@T': move the controller setpoint NAME (a key of
%              plantcontrol('info').setpoints or its number 1-12) to VALUE,
%              in its unit, at T
%   valve      'K=V@T': valve command K (1-12 or a key of
%              plantcontrol('info').valves) to V percent (0-100) at T; in
%              closed loop the loop that writes valve K goes to manual first
%   manual     'LOOP@T': put a controller loop (a key of
%              plantcontrol('info').loops or its number 1-12) in manual at T
%   auto       'LOOP@T': put a loop back in automatic at T (bumpless)
%              Each of these five takes several changes separated by commas
%              (or a cell array of such texts). Times T are hours from 0 to
%              100000; a change at T becomes the step index ceil(T*3600) (a
%              value within 1e-6 s of a whole second counts as that second)
%              and acts before the next step, the first that starts at or
%              after T. Changes at the same step act in this order: faults,
%              setpoints, valves, manual, auto, each in the order given.
%              These five are read and checked as plantsim run reads its
%              --fault, --setpoint, --valve, --manual and --auto (through
%              plantcontrol('changes')): the same forms, and the same
%              refusals, such as a change at or after the end of the run.
%   open_loop  true: valve commands held at the base case, no controller
%              (default false); setpoint, manual and auto need the closed loop
%   seed       seed of the plant's random generator, 1-4294967295
%              (default: the base case's)
%   sample     seconds of model time between CSV rows, a whole number from
%              1 to 360000000 (default 60)
%   csv        CSV file (default simulation.csv; '' for none): time_h,
%              meas_1..meas_41, mv_1..mv_12, state_1..state_50, one row
%              every sample seconds from the start; mv are the commands for
%              the next step
%   png        figure of the key trends (default simulation.png; '' for
%              none), changes, operating limits and a trip marked, in the
%              format its extension names: .png, .jpg or .jpeg, .svg, .pdf
%              or .eps; gnuplot draws it, Ghostscript makes PNG, JPEG and
%              PDF, epstool EPS (all installed by scripts/setup.sh); a
%              missing one is refused before the run (simulate:figureTool)
%
% A bad option or option value is refused with an error simulate:<option>
% (simulate:option for an unknown name, simulate:fileName for a file name)
% before anything runs or any file is written.
%
% The run is the same, bit for bit, as `plantsim run` with the same hours,
% faults, setpoints, valve and loop changes, seed, loop and sample interval
% (--record meas,mv,state for the same CSV columns). Files are written under
% a temporary name and then renamed.
%
% result has fields rows (the CSV matrix, 104 doubles a row, kept only when
% result is asked for), header, tripped, trip_time_h, trip_limit (number, 0 if none),
% trip_limits (keys of the limits crossed at the trip), closed_loop, faults
% (the flag changes in time order: rows [step index, flag, 1 for on or 0
% for off]) and changes (every change in the order it acts: rows [step
% index, kind, item, value], kind 1 fault, 2 setpoint, 3 valve, 4 loop mode
% with value 1 for manual and 0 for automatic).
%
% Example:
%   pkg load plantsim      % or addpath('build/gateways'); addpath('examples');
%   r = simulate('hours', 12, 'fault', '6@1', 'png', 'feed3_loss.png');
%   simulate('hours', 4, 'setpoint', 'production=20@1', 'sample', 10, 'png', '');

find_plugins();
info = plantcontrol('info');
o = parse_options(varargin, info);
keep_rows = nargout > 0;

state_count = 50;
table_steps = 3600;                 % one table row per simulated hour
total = o.steps;
events = o.changes;

clear('plantstart', 'plantstep');   % solves start from zero, as in a new session
[t, x, dx, y, u, p] = plantstart(state_count);
if ~isempty(o.seed), p(849) = o.seed; end
ctrl = [];
if ~o.open_loop, ctrl = plantcontrol('start', t, y, u); end

header = [{'time_h'}, numbered('meas', 41), numbered('mv', 12), numbered('state', 50)];
planned = floor(total / o.sample) + 1;
rows = zeros(keep_rows * planned, numel(header));
% The figure's time and meas: every sample, or every few samples when
% there are more than 10000 (a figure shows no more).
trend_steps = o.sample * ceil(planned / 10000);
trend = zeros(floor(total / trend_steps) + 1, 1 + 41);
trend_rows = 1;
trend(1, :) = [t, y'];
csv = open_csv(o.csv, header);
cleanup = onCleanup(@() discard_csv(csv));   % an interrupted run leaves no temporary file
[csv, rows] = record(csv, rows, [t, y', u', x']);

shown = table_columns(info);
fprintf('Plant run from the base case, %s, %g h', mode_text(o), o.hours);
for e = 1:size(events, 1)
  fprintf('%s %s at %.4f h', ifelse(e == 1, ';', ','), event_text(events(e, :), info, true), ...
          events(e, 1) / 3600);
end
fprintf('\n');
print_header(info, shown);
print_row(t, y, shown, info);

trip = struct('tripped', false);
next_event = 1;
n = 0;
while n < total
  while next_event <= size(events, 1) && events(next_event, 1) <= n
    [u, p, ctrl] = apply_change(events(next_event, :), u, p, ctrl);
    next_event = next_event + 1;
  end
  [x, dx, y, u, p, trip] = plantstep(state_count, t, x, y, u, 1, p);
  t = planttime(t);
  if ~o.open_loop, [u, ctrl] = plantcontrol('update', ctrl, t, y, u); end
  n = n + 1;
  % The evaluation that crossed the limit is the last row, the trip row.
  if trip.tripped || mod(n, o.sample) == 0, [csv, rows] = record(csv, rows, [t, y', u', x']); end
  if trip.tripped, break; end
  if mod(n, trend_steps) == 0
    trend_rows = trend_rows + 1;
    trend(trend_rows, :) = [t, y'];
  end
  if mod(n, table_steps) == 0, print_row(t, y, shown, info); end
end
trend = trend(1:trend_rows, :);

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
fault_rows = events(events(:, 2) == 1, :);
result.faults = fault_rows(:, [1 3 4]);
result.changes = events;
result.rows = rows(1:keep_rows * csv.rows, :);
result.header = header;

if ~isempty(o.csv)
  csv = close_csv(csv, o.csv);
  fprintf('Wrote %d rows of %d columns to %s\n', csv.rows, numel(header), o.csv);
end
if ~isempty(o.png)
  plot_trends(o.png, info, trend, events, result, o);
  fprintf('Wrote the trends to %s\n', o.png);
end
if nargout == 0, clear result; end
end

function [csv, rows] = record(csv, rows, row)
% One sample row [time, meas, mv, state]: into the CSV and, when the caller
% asked for them, the result's rows.
csv = csv_row(csv, row);
if ~isempty(rows), rows(csv.rows, :) = row; end
end

% --- options ---------------------------------------------------------------

function o = parse_options(args, info)
o = struct('hours', 48, 'fault', '', 'setpoint', '', 'valve', '', 'manual', '', 'auto', '', ...
           'open_loop', false, 'seed', [], 'sample', 60, ...
           'csv', 'simulation.csv', 'png', 'simulation.png');
if mod(numel(args), 2) ~= 0
  error('simulate:option', 'simulate: options come in name, value pairs; got %d arguments', ...
        numel(args));
end
for k = 1:2:numel(args)
  name = args{k};
  value = args{k + 1};
  if ~ischar(name) || ~isfield(o, name)
    error('simulate:option', 'simulate: unknown option %s; allowed: %s', disp_text(name), ...
          strjoin(fieldnames(o)', ', '));
  end
  o.(name) = value;
end
o.hours = number_option('hours', o.hours);
if ischar(o.open_loop)
  switch lower(o.open_loop)
    case {'1', 'true', 'yes'}, o.open_loop = true;
    case {'', '0', 'false', 'no'}, o.open_loop = false;
    otherwise
      error('simulate:openLoop', 'simulate: open_loop must be true or false, got "%s"', o.open_loop);
  end
end
if ~((islogical(o.open_loop) || isnumeric(o.open_loop)) && isscalar(o.open_loop) && ...
     any(o.open_loop == [0 1]))
  error('simulate:openLoop', 'simulate: open_loop must be true or false, got %s', ...
        disp_text(o.open_loop));
end
o.open_loop = logical(o.open_loop);
if ~isempty(o.seed)
  o.seed = whole_option('seed', o.seed, 1, 4294967295);
end
o.sample = whole_option('sample', o.sample, 1, 360000000);
[o.changes, o.steps] = read_changes(o);
for f = {'csv', 'png'}
  check_file_name(f{1}, o.(f{1}));
end
if ~isempty(o.png) && isempty(figure_device(o.png))
  error('simulate:fileName', ['simulate: png %s: the figure''s format comes from its ', ...
        'extension: .png, .jpg, .jpeg, .svg, .pdf or .eps'], o.png);
end
if ~isempty(o.png), check_figure_tools(o.png); end
end

function check_figure_tools(file)
% Octave draws through gnuplot and hands most formats to other programs;
% one that is missing is found now, not after the run.
[~, ~, ext] = fileparts(file);
switch figure_device(file)
  case 'svg', tools = {'gnuplot'};
  case 'epsc', tools = {'gnuplot', 'gs', 'epstool'};
  otherwise, tools = {'gnuplot', 'gs'};
end
missing = tools(cellfun(@(t) isempty(file_in_path(getenv('PATH'), t)), tools));
if ~isempty(missing)
  error('simulate:figureTool', ['simulate: png %s: a %s figure needs %s, not found on the ', ...
        'PATH (scripts/setup.sh installs it)'], file, ext, strjoin(missing, ' and '));
end
end

function check_file_name(option, file)
if ~ischar(file) || (~isempty(file) && ~isrow(file))
  error('simulate:fileName', 'simulate: %s must be a file name or '''' for none', option);
end
folder = fileparts(file);
if ~isempty(folder) && ~exist(folder, 'dir')   % found now, not after the run
  error('simulate:fileName', 'simulate: %s %s: there is no folder %s', option, file, folder);
end
if ~isempty(file) && exist(file, 'dir')
  error('simulate:fileName', 'simulate: %s %s: that is a folder; give a file name', option, file);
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

function v = whole_option(name, v, lo, hi)
v = number_option(name, v);
if ~(v >= lo && v <= hi) || v ~= floor(v)
  error(['simulate:', name], 'simulate: %s must be a whole number from %d to %d, got %.17g', ...
        name, lo, hi, v);
end
end

function t = disp_text(v)
if ischar(v), t = ['"', v, '"']; else, t = ['a ', class(v), ' of size ', mat2str(size(v))]; end
end

function parts = option_parts(name, value)
% The changes of one option: comma-separated text or a cell array of texts.
if iscell(value) && all(cellfun(@ischar, value(:)))
  value = strjoin(value(:)', ',');
end
if ~ischar(value) || (~isempty(value) && ~isrow(value))
  error(['simulate:', name], 'simulate: %s must be text such as ''%s''', name, change_example(name));
end
parts = {};
if ~isempty(value), parts = strtrim(strsplit(value, ',')); end
end

function t = change_example(name)
switch name
  case 'fault', t = '6@1 or 6@1-5';
  case 'setpoint', t = 'production=20@2';
  case 'valve', t = '10=35@2 or reactor_coolant_valve=35@2';
  otherwise, t = 'reactor_temp@1';
end
end

function [changes, steps] = read_changes(o)
% The run's changes as plantsim run reads and checks its --fault, --setpoint,
% --valve, --manual and --auto (the library, through plantcontrol): rows
% [step index, kind, item, value] in the order they act, and the run's steps.
run = struct('hours', o.hours, 'open_loop', o.open_loop);
for name = {'fault', 'setpoint', 'valve', 'manual', 'auto'}
  run.(name{1}) = option_parts(name{1}, o.(name{1}));
end
try
  [changes, steps] = plantcontrol('changes', run);
catch err
  error(regexprep(err.identifier, '^plantcontrol:', 'simulate:'), 'simulate: %s', ...
        regexprep(err.message, '^plantcontrol: ', ''));
end
end

% --- changes -----------------------------------------------------------------

function [u, p, ctrl] = apply_change(c, u, p, ctrl)
% One change [step, kind, item, value], made before the next step.
k = c(3);
switch c(2)
  case 1
    p = plantflag(p, k, c(4));
  case 2
    ctrl = plantcontrol('setpoint', ctrl, k, c(4));
  case 3
    if ~isempty(ctrl)
      loop = find([plantcontrol('info').loops.valve] == k);
      if ~isempty(loop), ctrl = plantcontrol('manual', ctrl, loop, true); end
    end
    u(k) = c(4);
  case 4
    ctrl = plantcontrol('manual', ctrl, k, logical(c(4)));
end
end

function t = event_text(c, info, long)
% A change in words, for the table's heading and the figure's.
switch c(2)
  case 1
    t = sprintf('flag %d %s', c(3), ifelse(c(4), 'on', 'off'));
    if long, t = sprintf('flag %d (%s) %s', c(3), info.flags(c(3)).key, ifelse(c(4), 'on', 'off')); end
  case 2
    s = info.setpoints(c(3));
    t = sprintf('%s = %g %s', s.key, c(4), s.unit);
  case 3
    t = sprintf('valve %d = %g %%', c(3), c(4));
  case 4
    t = sprintf('%s %s', info.loops(c(3)).key, ifelse(c(4), 'manual', 'auto'));
end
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
        'were not found; pkg load plantsim, or build the project and addpath <build>/gateways ', ...
        '(or run scripts/simulate.sh)']);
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

function csv = open_csv(file, header)
% The CSV's temporary file with its header; file '' writes none, but the
% rows are still counted.
csv = struct('fid', -1, 'tmp', '', 'rows', 0, 'format', '');
if isempty(file), return; end
csv.tmp = [file, '.tmp'];
csv.fid = fopen(csv.tmp, 'w');
if csv.fid < 0
  error('simulate:csv', 'simulate: cannot open %s for writing', csv.tmp);
end
fprintf(csv.fid, '%s\n', strjoin(header, ','));
csv.format = [repmat('%.17g,', 1, numel(header) - 1), '%.17g\n'];
end

function csv = csv_row(csv, row)
csv.rows = csv.rows + 1;
if csv.fid >= 0, fprintf(csv.fid, csv.format, row); end
end

function csv = close_csv(csv, file)
% Under a temporary name until complete, then renamed: an existing file is
% replaced whole or not at all.
status = fclose(csv.fid);
csv.fid = -1;
if status ~= 0
  delete(csv.tmp);
  error('simulate:csv', 'simulate: writing %s failed', csv.tmp);
end
move_into_place(csv.tmp, file);
end

function discard_csv(csv)
% After an error or an interrupt: the temporary file closed and removed.
if csv.fid >= 0 && any(fopen('all') == csv.fid), fclose(csv.fid); end
if ~isempty(csv.tmp) && exist(csv.tmp, 'file'), delete(csv.tmp); end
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
  for j = 1:numel(panels{k})
    m = find(strcmp(all_keys, panels{k}{j}));
    mark_limits(m, info, colors{j, 2}, t_end * (1 - 0.3 * (j - 1)));
  end
  unit = info.meas(m).unit;
  mark_events(events, result, info, t_end);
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
faults = arrayfun(@(e) sprintf('%s at %.3g h', event_text(events(e, :), info, false), ...
                  events(e, 1) / 3600), 1:size(events, 1), 'UniformOutput', false);
heading = sprintf('Plant run, %s, %g h', mode_text(o), o.hours);
if ~isempty(faults), heading = [heading, '; ', strjoin(faults, ', ')]; end
if result.tripped
  heading = sprintf('%s; shutdown at %.3f h (%s)', heading, result.trip_time_h, ...
                    info.limits(result.trip_limit).key);
end
text(0.5, 0.5, heading, 'horizontalalignment', 'center', 'interpreter', 'none', 'fontsize', 12);
[folder, base, ext] = fileparts(file);
tmp = fullfile(folder, [base, '.tmp', ext]);
print(f, tmp, ['-d', figure_device(file)], '-r100');
move_into_place(tmp, file);
end

function device = figure_device(file)
% Octave's print device for the figure's extension, or '' when it has none.
[~, ~, ext] = fileparts(file);
devices = struct('png', 'png', 'jpg', 'jpeg', 'jpeg', 'jpeg', 'svg', 'svg', 'pdf', 'pdf', ...
                 'eps', 'epsc');
device = '';
ext = lower(regexprep(ext, '^\.', ''));
if isvarname(ext) && isfield(devices, ext), device = devices.(ext); end
end

function mark_limits(m, info, color, label_at)
% Dash-dotted lines at the operating limits that measurement m reads (a
% level's limits in percent of its span), named ending at label_at (h): the
% trends of one panel name theirs at different places. The axis grows to
% show them: the distance to a limit is what a trend is read for.
for l = info.limits'
  if l.meas == m
    value = l.threshold;
  elseif l.level_meas == m
    value = l.level_percent;
  else
    continue;
  end
  plot(xlim(), [value value], '-.', 'color', color, 'linewidth', 1.5);
  text(label_at, value, [l.key, ' '], 'color', color, 'horizontalalignment', 'right', ...
       'verticalalignment', ifelse(l.high, 'bottom', 'top'), 'interpreter', 'none', 'fontsize', 8);
end
end

function mark_events(events, result, info, t_end)
% Dashed red lines at the changes (labelled), a solid black one at a trip.
% A label starts on the highest line whose last label ends before it, so
% that labels of changes close in time are set one under the other.
yl = ylim();
char_width = t_end / 75;            % h, one character of a label in a panel about 75 wide
line_height = (yl(2) - yl(1)) / 14;
free_from = -Inf(1, 6);             % h, where each label line is free again
for e = 1:size(events, 1)
  te = events(e, 1) / 3600;
  label = [' ', event_text(events(e, :), info, false)];
  line = find(free_from <= te, 1);
  if isempty(line), [~, line] = min(free_from); end
  free_from(line) = te + (numel(label) + 1) * char_width;
  plot([te te], yl, '--', 'color', [0.85 0.1 0.1], 'linewidth', 2);
  text(te, yl(2) - (line - 1) * line_height, label, ...
       'color', [0.85 0.1 0.1], 'verticalalignment', 'top', 'interpreter', 'none');
end
if result.tripped
  plot([result.trip_time_h result.trip_time_h], yl, 'k-', 'linewidth', 2);
end
ylim(yl);
end
