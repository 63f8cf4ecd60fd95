% Good and bad calls of simulate, one table each. A good call runs in a
% scratch folder and its rows are checked for what the options promise;
% each bad one must be refused with its identifier before anything runs:
% the files as they were and no temporary file left. The rows themselves
% are compared with the plantsim command in test_closed_loop.
require_plugins();
function t = error_text(err)
  if isempty(err), t = 'no error'; else, t = [err.identifier, ': ', err.message]; end
end

function check_format(file)
  % A figure's first bytes name the format its extension promises.
  [~, ~, ext] = fileparts(file);
  magic = struct('png', char([137 80 78 71]), 'jpg', char([255 216 255]), 'svg', '<?xml', ...
                 'pdf', '%PDF', 'eps', '%!PS');
  expected = magic.(lower(ext(2:end)));
  fid = fopen(file, 'r');
  head = fread(fid, numel(expected), 'uint8=>char')';
  fclose(fid);
  assert(strcmp(head, expected), '%s does not start as a %s file', file, ext);
end

function files = files_in(folder)
  d = dir(folder);
  files = sort({d(~[d.isdir]).name});
end

info = plantcontrol('info');
col = @(group, k) 1 + k + strcmp(group, 'mv') * 41 + strcmp(group, 'state') * 53;
row_at = @(r, hours) round(hours * 60) + 1;   % the row of a whole minute, one row a minute
%        options                                   files written            check of the result
good = {{'hours', 0.1, 'csv', '', 'png', ''},      {},                      @(r) size(r.rows, 1) == 7;
        {'hours', '0.1', 'png', 'f.svg'},          {'f.svg', 'run.csv'},    @(r) r.closed_loop;
        {'hours', 0.05, 'png', 'f.JPG'},           {'f.JPG', 'run.csv'},    @(r) true;
        {'hours', 0.05, 'png', 'f.pdf', 'csv', ''}, {'f.pdf'},              @(r) true;
        {'hours', 0.05, 'png', 'f.eps', 'csv', ''}, {'f.eps'},              @(r) true;
        {'hours', 0.1, 'sample', '1'},             {'run.csv'},             @(r) size(r.rows, 1) == 361;
        {'hours', 0.1, 'sample', 3600},            {'run.csv'},             @(r) size(r.rows, 1) == 1;
        {'hours', 0.1, 'sample', 360000000},       {'run.csv'},             @(r) size(r.rows, 1) == 1;
        {'hours', 0.1, 'open_loop', 'yes', 'seed', '7'}, {'run.csv'},      @(r) ~r.closed_loop;
        % a valve change in closed loop puts its loop in manual: the valve then stays
        {'hours', 0.2, 'valve', '10=30@0.1'},      {'run.csv'},             ...
          @(r) all(r.rows(row_at(r, 0.1) + 1:end, col('mv', 10)) == 30) && ...
               isequal(r.changes, [360 3 10 30]);
        % manual holds a loop's valve, auto lets it move again
        {'hours', 0.3, 'manual', 'reactor_temp@0.05', 'auto', '1@0.2'}, {'run.csv'}, ...
          @(r) numel(unique(r.rows(row_at(r, 0.05):row_at(r, 0.2), col('mv', 10)))) == 1 && ...
               numel(unique(r.rows(row_at(r, 0.2):end, col('mv', 10)))) > 1;
        % open loop: a valve change holds from its step on
        {'hours', 0.1, 'open_loop', 1, 'valve', {'3=0@0.05', '3=100@0.05'}}, {'run.csv'}, ...
          @(r) all(r.rows(row_at(r, 0.05) + 1:end, col('mv', 3)) == 100);
        % changes in the order they act: by step, ties as given
        {'hours', 0.1, 'fault', '2@0.05-0.08', 'setpoint', 'production=21@0', 'auto', 'reactor_temp@0.05'}, ...
          {'run.csv'}, @(r) isequal(r.changes(:, 1:3), [0 2 find(strcmp({info.setpoints.key}, 'production')); ...
                                                        180 1 2; 180 4 1; 288 1 2]) && ...
                            isequal(r.faults, [180 2 1; 288 2 0])};

bad = {{'hours', -1},                      'simulate:hours';
       {'hours', 0},                       'simulate:hours';
       {'hours', 'x'},                     'simulate:hours';
       {'hours', Inf},                     'simulate:hours';
       {'hours', 100000.5},                'simulate:hours';
       {'hours', '1e9'},                   'simulate:hours';
       {'hours', [1 2]},                   'simulate:hours';
       {'fault', '6@x'},                   'simulate:fault';
       {'fault', '21@1'},                  'simulate:fault';
       {'fault', '6@2-1'},                 'simulate:fault';
       {'fault', '6@1,'},                  'simulate:fault';
       {'fault', '6@100001'},              'simulate:fault';
       {'fault', 6},                       'simulate:fault';
       {'fault', {'6@1', 7}},              'simulate:fault';
       {'setpoint', 'production=20'},      'simulate:setpoint';
       {'setpoint', 'nonsense=1@1'},       'simulate:setpoint';
       {'setpoint', 'production=x@1'},     'simulate:setpoint';
       {'setpoint', 'production=Inf@1'},   'simulate:setpoint';
       {'setpoint', 'production=20@-1'},   'simulate:setpoint';
       {'setpoint', 'production=20@1', 'open_loop', true}, 'simulate:setpoint';
       {'valve', '13=50@1'},               'simulate:valve';
       {'valve', '0=50@1'},                'simulate:valve';
       {'valve', '3=101@1'},               'simulate:valve';
       {'valve', '3=-1@1'},                'simulate:valve';
       {'valve', '3@1'},                   'simulate:valve';
       {'manual', 'nonsense@1'},           'simulate:manual';
       {'manual', '13@1'},                 'simulate:manual';
       {'manual', 'reactor_temp'},         'simulate:manual';
       {'manual', '1@1', 'open_loop', 'true'}, 'simulate:manual';
       {'auto', '0@1'},                    'simulate:auto';
       {'auto', 'reactor_temp@x'},         'simulate:auto';
       {'sample', 0},                      'simulate:sample';
       {'sample', '1.5'},                  'simulate:sample';
       {'sample', 'x'},                    'simulate:sample';
       {'sample', 360000001},              'simulate:sample';
       {'seed', '0'},                      'simulate:seed';
       {'seed', 1.5},                      'simulate:seed';
       {'seed', 4294967296},               'simulate:seed';
       {'open_loop', 'maybe'},             'simulate:openLoop';
       {'open_loop', 2},                   'simulate:openLoop';
       {'bogus', 1},                       'simulate:option';
       {'hours'},                          'simulate:option';
       {3, 1},                             'simulate:option';
       {'csv', 5},                         'simulate:fileName';
       {'csv', '/no/such/folder/a.csv'},   'simulate:fileName';
       {'csv', '.'},                       'simulate:fileName';
       {'csv', tempdir()},                 'simulate:fileName';
       {'png', '/no/such/folder/a.png'},   'simulate:fileName';
       {'png', 'f.bmp'},                   'simulate:fileName';
       {'png', 'figure'},                  'simulate:fileName'};

examples = getenv('PLANT_EXAMPLES_DIR');
if ~isempty(examples), addpath(examples); end
assert(exist('simulate') == 2, 'examples/simulate.m not on the path');
here = pwd();
folder = tempname();
mkdir(folder);
cd(folder);
confirm_recursive_rmdir(false);
for c = 1:size(good, 1)
  [options, files, check] = good{c, :};
  delete('*');
  text = evalc('r = simulate(''csv'', ''run.csv'', ''png'', '''', options{:});');
  % Beside every CSV its sidecar of names and units.
  if any(strcmp(files, 'run.csv')), files = [files, {'run.csv.json'}]; end
  assert(isequal(files_in('.'), sort(files)), 'good case %d: files %s', c, strjoin(files_in('.'), ' '));
  cellfun(@check_format, files(strncmp(files, 'f.', 2)));
  assert(check(r), 'good case %d: the result does not hold what the options ask for', c);
  if any(strcmp(files, 'run.csv'))
    assert(isequal(dlmread('run.csv', ',', 1, 0), r.rows), 'good case %d: CSV and rows differ', c);
  end
  assert(~isempty(regexp(text, 'No operating limit tripped|Shutdown at', 'once')), 'case %d: %s', c, text);
end

% The short run with a fault: its table, heading and files.
delete('*');
fid = fopen('short.csv', 'w'); fprintf(fid, 'an older run\n'); fclose(fid);
text = evalc('r = simulate(''hours'', ''0.2'', ''fault'', ''6@0.1'', ''csv'', ''short.csv'', ''png'', ''short.png'');');
assert(~isempty(strfind(text, 'No operating limit tripped within 0.2 h')), 'trip line: %s', text);
assert(~r.tripped && r.closed_loop && isequal(r.faults, [360 6 1]));
assert(~isempty(regexp(text, 'reactor_pressure +reactor_level', 'once')), 'table header:\n%s', text);
assert(~isempty(strfind(text, info.meas(7).unit)), 'table units:\n%s', text);
assert(~isempty(strfind(text, 'flag 6 (feed_3_loss) on at 0.1000 h')), 'fault line:\n%s', text);
assert(~isempty(regexp(text, '\n  0\.0000 .*\n  0\.2000 ', 'once')), 'table rows:\n%s', text);
fid = fopen('short.csv', 'r');
header = fgetl(fid);
fclose(fid);
expected = [{'time_h'}, arrayfun(@(k) sprintf('meas_%d', k), 1:41, 'UniformOutput', false), ...
            arrayfun(@(k) sprintf('mv_%d', k), 1:12, 'UniformOutput', false), ...
            arrayfun(@(k) sprintf('state_%d', k), 1:50, 'UniformOutput', false)];
assert(isequal(strsplit(header, ','), expected), 'CSV header: %s', header);
data = dlmread('short.csv', ',', 1, 0);
assert(isequal(size(data), [13 104]), 'CSV size %s', mat2str(size(data)));
assert(isequal(data, r.rows), 'CSV does not hold the run at full precision');
assert(all(abs(diff(data(:, 1)) - 60 * double(single(1/3600))) < 1e-12), 'rows not a minute apart');
assert(any(any(diff(data(:, 43:54)) ~= 0)), 'the controller moved no valve');
check_format('short.png');
assert(isequal(files_in('.'), {'short.csv', 'short.csv.json', 'short.png'}), 'files left: %s', strjoin(files_in('.'), ' '));

% Bad options, given last so that they override: an error naming the
% option, and the files as they were.
before = fileread('short.csv');
for c = 1:size(bad, 1)
  [args, id] = bad{c, :};
  err = [];
  try
    evalc('simulate(''csv'', ''short.csv'', ''png'', ''short.png'', args{:});');
  catch e
    err = e;
  end
  assert(~isempty(err) && strcmp(err.identifier, id), 'bad case %d: expected %s, got %s', c, id, ...
         error_text(err));
  assert(strncmp(err.message, 'simulate: ', 10), 'bad case %d: message "%s"', c, err.message);
end
assert(strcmp(fileread('short.csv'), before), 'a refused run changed the CSV');
assert(isequal(files_in('.'), {'short.csv', 'short.csv.json', 'short.png'}), 'files left: %s', strjoin(files_in('.'), ' '));

% A figure format whose program is missing is refused before the run:
% here a PATH with gnuplot and Ghostscript but no epstool.
tools = tempname();
mkdir(tools);
for t = {'gnuplot', 'gs'}
  system(sprintf('ln -s "%s" "%s"', file_in_path(getenv('PATH'), t{1}), fullfile(tools, t{1})));
end
saved_path = getenv('PATH');
setenv('PATH', tools);
err = [];
try
  evalc('simulate(''hours'', 0.01, ''csv'', ''short.csv'', ''png'', ''f.eps'');');
catch e
  err = e;
end
setenv('PATH', saved_path);
confirm_recursive_rmdir(false);
rmdir(tools, 's');
assert(~isempty(err) && strcmp(err.identifier, 'simulate:figureTool') && ...
       ~isempty(strfind(err.message, 'needs epstool, not found')), ...
       'missing epstool: %s', error_text(err));
assert(strcmp(fileread('short.csv'), before), 'a refused run changed the CSV');
assert(isequal(files_in('.'), {'short.csv', 'short.csv.json', 'short.png'}), 'files left: %s', strjoin(files_in('.'), ' '));

% Without an output the rows are not kept, and nothing is printed as ans.
text = evalc('simulate(''hours'', 0.01, ''csv'', '''', ''png'', '''')');
assert(isempty(strfind(text, 'ans')), 'the result was printed:\n%s', text);

% Valve commands given as fractions (all strictly between 0 and 1) run as
% given, with a warning; one percent value among them, or none, no warning.
cases = {'10=0.42@0.01', true; '10=0.42@0.01,3=0.5@0.02', true; '10=0.42@0.01,3=5@0.02', false;
         '10=1@0.01', false};
for k = 1:size(cases, 1)
  lastwarn('');
  evalc('r = simulate(''hours'', 0.05, ''valve'', cases{k, 1}, ''csv'', '''', ''png'', '''');');
  [msg, id] = lastwarn();
  assert(~r.tripped && size(r.changes, 1) >= 1, 'valve %s: no run', cases{k, 1});
  assert(strcmp(id, 'plantcontrol:valveFraction') == cases{k, 2}, 'valve %s: warning "%s"', ...
         cases{k, 1}, msg);
end

% The figure, drawn as SVG: labels of changes close in time are not set
% over each other (no two on one line closer than the first one's width),
% and the operating limits of the panels' measurements are drawn and named.
evalc(['simulate(''hours'', 3, ''fault'', ''6@0.5'', ''setpoint'', ''production=20@1'', ', ...
       '''valve'', ''10=42@1.5'', ''auto'', ''reactor_temp@1.6'', ''csv'', '''', ''png'', ''marks.svg'');']);
svg = fileread('marks.svg');
labels = regexp(svg, ['translate\(([0-9.]+),([0-9.]+)\)" stroke="none" fill="rgb\(217,26,26\)"', ...
                      '[^>]*font-size="([0-9.]+)"[^>]*>\s*<text>([^<]*)</text>'], 'tokens');
assert(numel(labels) == 4 * 6, 'the figure has %d labels of changes, not 24', numel(labels));
at = cellfun(@(l) str2double(l(1:3)), labels, 'UniformOutput', false);
at = vertcat(at{:});                         % x, y, font size in px
width = cellfun(@(l) numel(l{4}), labels)' .* at(:, 3) * 0.5;
for a = 1:numel(labels)
  for b = 1:numel(labels)
    if a ~= b && abs(at(a, 2) - at(b, 2)) < 1 && at(a, 1) <= at(b, 1)
      assert(at(b, 1) - at(a, 1) >= width(a), 'the labels "%s" and "%s" are set over each other', ...
             labels{a}{4}, labels{b}{4});
    end
  end
end
for key = {'reactor_pressure_high', 'reactor_temp_high', 'reactor_level_high', 'stripper_level_low'}
  assert(~isempty(strfind(svg, ['<text>', key{1}])), 'the figure does not name the limit %s', key{1});
end
delete('marks.svg');

cd(here);
rmdir(folder, 's');
printf('test_simulate: all checks passed\n');
