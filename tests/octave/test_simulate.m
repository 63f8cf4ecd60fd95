% The main job's Octave part, run for 0.2 simulated hours in a scratch
% folder: the hourly table named from the library's tables, the trip line,
% the CSV (header, one row per simulated minute, the run at full precision)
% and the PNG, each written whole under its own name; bad options are
% refused before any file is touched. The rows themselves are compared
% with the plantsim command in test_closed_loop.
require_plugins();
examples = getenv('PLANT_EXAMPLES_DIR');
if ~isempty(examples), addpath(examples); end
assert(exist('simulate') == 2, 'examples/simulate.m not on the path');

folder = tempname();
mkdir(folder);
csv = fullfile(folder, 'short.csv');
png = fullfile(folder, 'short.png');
fid = fopen(csv, 'w'); fprintf(fid, 'an older run\n'); fclose(fid);
text = evalc('r = simulate(''hours'', ''0.2'', ''fault'', ''6@0.1'', ''csv'', csv, ''png'', png);');
assert(~isempty(strfind(text, 'No operating limit tripped within 0.2 h')), 'trip line: %s', text);
assert(~r.tripped && r.closed_loop && isequal(r.faults, [360 6 1]));
info = plantcontrol('info');
assert(~isempty(regexp(text, 'reactor_pressure +reactor_level', 'once')), 'table header:\n%s', text);
assert(~isempty(strfind(text, info.meas(7).unit)), 'table units:\n%s', text);
assert(~isempty(strfind(text, 'flag 6 (feed_3_loss) on at 0.1000 h')), 'fault line:\n%s', text);
assert(~isempty(regexp(text, '\n  0\.0000 .*\n  0\.2000 ', 'once')), 'table rows:\n%s', text);

fid = fopen(csv, 'r');
header = fgetl(fid);
fclose(fid);
expected = [{'time_h'}, arrayfun(@(k) sprintf('meas_%d', k), 1:41, 'UniformOutput', false), ...
            arrayfun(@(k) sprintf('mv_%d', k), 1:12, 'UniformOutput', false), ...
            arrayfun(@(k) sprintf('state_%d', k), 1:50, 'UniformOutput', false)];
assert(isequal(strsplit(header, ','), expected), 'CSV header: %s', header);
data = dlmread(csv, ',', 1, 0);
assert(isequal(size(data), [13 104]), 'CSV size %s', mat2str(size(data)));
assert(isequal(data, r.rows), 'CSV does not hold the run at full precision');
assert(all(abs(diff(data(:, 1)) - 60 * double(single(1/3600))) < 1e-12), 'rows not a minute apart');
assert(any(any(diff(data(:, 43:54)) ~= 0)), 'the controller moved no valve');

fid = fopen(png, 'r');
magic = fread(fid, 8, 'uint8')';
fclose(fid);
assert(isequal(magic, [137 80 78 71 13 10 26 10]), 'not a PNG: %s', png);
files = dir(folder);
assert(isequal(sort({files(~[files.isdir]).name}), {'short.csv', 'short.png'}), 'files left: %s', ...
       strjoin({files.name}, ' '));

% Bad options (given last, so they override): an error naming the option,
% and the files as they were.
function t = error_text(err)
  if isempty(err), t = 'no error'; else, t = [err.identifier, ': ', err.message]; end
end

before = fileread(csv);
bad = {{'hours', -1},              'simulate:hours';
       {'hours', 'x'},             'simulate:hours';
       {'fault', '6@x'},           'simulate:fault';
       {'fault', '21@1'},          'simulate:fault';
       {'fault', '6@2-1'},         'simulate:fault';
       {'fault', '6@1,'},          'simulate:fault';
       {'seed', '0'},              'simulate:seed';
       {'seed', 1.5},              'simulate:seed';
       {'open_loop', 'maybe'},     'simulate:openLoop';
       {'bogus', 1},               'simulate:option';
       {'hours'},                  'simulate:option';
       {'csv', ''},                'simulate:fileName';
       {'png', '/no/such/folder/a.png'}, 'simulate:fileName'};
for c = 1:size(bad, 1)
  [args, id] = bad{c, :};
  err = [];
  try
    evalc('simulate(''csv'', csv, ''png'', png, args{:});');
  catch e
    err = e;
  end
  assert(~isempty(err) && strcmp(err.identifier, id), 'case %d: expected %s, got %s', c, id, ...
         error_text(err));
end
assert(strcmp(fileread(csv), before), 'a refused run changed the CSV');

confirm_recursive_rmdir(false);
rmdir(folder, 's');
printf('test_simulate: all checks passed\n');
