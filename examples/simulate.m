function result = simulate(varargin)
% SIMULATE  Run the plant from its base case, under its base controller.
%
%   result = simulate()
%   result = simulate('hours', 48, 'fault', '6@1', 'csv', 'run.csv', ...)
%
% Starts the plant and the base controller (plantcontrol('plant')) and
% steps the plant one second at a time, the controller updated after every
% step, through the library's step loop (plantcontrol('advance'), the loop
% of plantsim run), until an operating limit stops the plant or the time is
% up. Prints key measurements every simulated hour, says whether and when
% a limit tripped and which (as the model reports it), and writes one row
% per sample interval to a CSV file and the key trends to a figure.
%
% simulate holds the plant and its controller in one struct and the
% plug-in keeps nothing between calls, so every call gives the same bits,
% whatever ran before in the session.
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
%   intensity  'FLAG=SIZE': the size of disturbance FLAG (1-20 or a key),
%              1 full (default), 0 none, 0.5 half the step, walk excursion,
%              pulse height or stiction band; several separated by commas
%              (or a cell array of such texts)
%   meas_noise     factor on the noise of meas 1-22 (>= 0; 0 noise-free;
%                  default 1)
%   analyzer_noise factor on the noise of the analyzers, meas 23-41 (>= 0)
%   streams    'single' (default: one generator, the exact model) or
%              'split' (the noise from a second generator, seeded by
%              noise_seed)
%   noise_seed seed of the noise generator with split streams,
%              1-4294967295
%              These five are read and checked by the library as plantsim
%              run reads --intensity, --meas-noise, --analyzer-noise,
%              --streams and --noise-seed, with the same refusals.
%   sample     seconds of model time between CSV rows, a whole number from
%              1 to 360000000 (default 60)
%   csv        CSV file (default simulation.csv; '' for none): time_h,
%              meas_1..meas_41, mv_1..mv_12, state_1..state_50, one row
%              every sample seconds from the start; mv are the commands for
%              the next step. Beside it FILE.json: the run's scenario, its
%              result and every column's name, key and unit, the file
%              plantsim run --csv writes beside its CSV.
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
% faults, setpoints, valve and loop changes, seed, loop, plant options and
% sample interval (--record meas,mv,state for the same CSV columns). Files are written under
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

table_steps = 3600;                 % one table row per simulated hour
total = o.steps;
events = o.changes;

plant = o.plant;                    % made and checked with the options

header = [{'time_h'}, numbered('meas', 41), numbered('mv', 12), numbered('state', 50)];
planned = floor(total / o.sample) + 1;
rows = zeros(keep_rows * planned, numel(header));
% The figure's time and meas: every sample, or every few samples when
% there are more than 10000 (a figure shows no more).
trend_steps = o.sample * ceil(planned / 10000);
trend = zeros(floor(total / trend_steps) + 1, 1 + 41);
trend_rows = 1;
trend(1, :) = [plant.time, plant.meas'];
csv = open_csv(o.csv, header);
cleanup = onCleanup(@() discard_csv(csv));   % an interrupted run leaves no temporary file
[csv, rows] = record(csv, rows, plant);

shown = table_columns(info);
fprintf('Plant run from the base case, %s, %g h', mode_text(o), o.hours);
for e = 1:size(events, 1)
  fprintf('%s %s at %.4f h', ifelse(e == 1, ';', ','), event_text(events(e, :), info, true), ...
          events(e, 1) / 3600);
end
fprintf('\n');
print_header(info, shown);
print_row(plant.time, plant.meas, shown, info);

trip = struct('tripped', false, 'time', 0, 'limit', 0, 'limits', [], 'value', 0, 'steps', 0, 'failed', false);
n = 0;
while n < total
  % Pieces end at every CSV row, figure point and table row; the library
  % makes the changes at their steps.
  piece = min([o.sample - mod(n, o.sample), trend_steps - mod(n, trend_steps), ...
               table_steps - mod(n, table_steps), total - n]);
  [plant, trip] = plantcontrol('advance', plant, piece, events);
  n = n + trip.steps;
  if trip.failed, break; end   % a reading that is not finite: no row of it
  % The evaluation that crossed the limit is the last row, the trip row.
  if trip.tripped || mod(n, o.sample) == 0, [csv, rows] = record(csv, rows, plant); end
  if trip.tripped, break; end
  if mod(n, trend_steps) == 0
    trend_rows = trend_rows + 1;
    trend(trend_rows, :) = [plant.time, plant.meas'];
  end
  if mod(n, table_steps) == 0, print_row(plant.time, plant.meas, shown, info); end
end
t = plant.time;
y = plant.meas;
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
  write_sidecar(o, csv.rows, plant, trip);
  fprintf('Wrote %d rows of %d columns to %s (names and units in %s.json)\n', csv.rows, ...
          numel(header), o.csv, o.csv);
end
if ~isempty(o.png)
  plot_trends(o.png, info, trend, events, result, o);
  fprintf('Wrote the trends to %s\n', o.png);
end
if nargout == 0, clear result; end
end

function [csv, rows] = record(csv, rows, plant)
% One sample row [time, meas, mv, state]: into the CSV and, when the caller
% asked for them, the result's rows.
row = [plant.time, plant.meas', plant.mv', plant.state'];
csv = csv_row(csv, row);
if ~isempty(rows), rows(csv.rows, :) = row; end
end

% --- options ---------------------------------------------------------------

function o = parse_options(args, info)
o = struct('hours', 48, 'fault', '', 'setpoint', '', 'valve', '', 'manual', '', 'auto', '', ...
           'open_loop', false, 'seed', [], 'sample', 60, 'intensity', '', 'meas_noise', '', ...
           'analyzer_noise', '', 'streams', '', 'noise_seed', '', ...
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
o = read_run(o);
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
  case 'intensity', t = '6=0.5 or feed_3_loss=0.5';
  case 'streams', t = 'split';
  case {'meas_noise', 'analyzer_noise'}, t = '0.5';
  case 'noise_seed', t = '12345';
  otherwise, t = 'reactor_temp@1';
end
end

function o = read_run(o)
% The run as plantsim run reads and checks its options (the library,
% through plantcontrol): o.run, the run for the CSV's sidecar; o.changes,
% rows [step index, kind, item, value] in the order they act; o.steps, the
% run's steps; o.plant, the plant at the start with its seed, loop and
% plant options.
run = struct('hours', o.hours, 'open_loop', o.open_loop, 'seed', o.seed, 'sample', o.sample);
for name = {'fault', 'setpoint', 'valve', 'manual', 'auto'}
  run.(name{1}) = option_parts(name{1}, o.(name{1}));
end
options = struct('seed', o.seed, 'open_loop', o.open_loop);
for name = {'intensity', 'meas_noise', 'analyzer_noise', 'streams', 'noise_seed'}
  value = o.(name{1});
  if isnumeric(value) && isscalar(value) && isreal(value)
    value = sprintf('%.17g', value);   % the number itself, as text
  elseif strcmp(name{1}, 'intensity')
    value = option_parts(name{1}, value);
  elseif ~ischar(value) || (~isempty(value) && ~isrow(value))
    error(['simulate:', name{1}], 'simulate: %s must be a number or text such as ''%s''', ...
          name{1}, change_example(name{1}));
  end
  run.(name{1}) = value;
  options.(name{1}) = value;
end
o.run = run;
[o.changes, o.steps] = library_call(@() plantcontrol('changes', run));
o.plant = library_call(@() plantcontrol('plant', options));
end

function varargout = library_call(call)
% plantcontrol's refusal as simulate's: simulate:<option>.
try
  [varargout{1:nargout}] = call();
catch err
  error(regexprep(err.identifier, '^plantcontrol:', 'simulate:'), 'simulate: %s', ...
        regexprep(err.message, '^plantcontrol: ', ''));
end
end

% --- changes -----------------------------------------------------------------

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
names = {'plantcontrol'};
if all(cellfun(@(n) exist(n) == 3, names)), return; end
here = fileparts(mfilename('fullpath'));
gw = getenv('PLANT_GATEWAY_DIR');
if isempty(gw), gw = fullfile(here, '..', 'build', 'gateways'); end
if exist(gw, 'dir'), addpath(gw); end
if ~all(cellfun(@(n) exist(n) == 3, names))
  error('simulate:noPlugins', ['simulate: the plantcontrol plug-in ', ...
        'was not found; pkg load plantsim, or build the project and addpath <build>/gateways ', ...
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

function write_sidecar(o, rows, plant, trip)
% FILE.json beside the CSV, as plantsim run --csv writes it: the run's
% scenario, its result and every column's key, name and unit.
result = struct('hours', plant.time, 'rows', rows, 'tripped', trip.tripped, ...
                'trip_time_h', trip.time, 'limit', trip.limit, 'trip_value', trip.value);
text = plantcontrol('sidecar', o.run, result);
file = [o.csv, '.json'];
tmp = [file, '.tmp'];
fid = fopen(tmp, 'w');
if fid < 0, error('simulate:csv', 'simulate: cannot open %s for writing', tmp); end
count = fwrite(fid, text);
if fclose(fid) ~= 0 || count ~= numel(text)
  delete(tmp);
  error('simulate:csv', 'simulate: writing %s failed', tmp);
end
move_into_place(tmp, file);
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
