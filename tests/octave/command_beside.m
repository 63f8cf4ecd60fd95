function [cli, folder] = command_beside()
% The plantsim command the Octave runs are compared with (PLANT_CLI), the
% examples on the path and a new scratch folder.
require_plugins();
examples = getenv('PLANT_EXAMPLES_DIR');
if ~isempty(examples), addpath(examples); end
cli = getenv('PLANT_CLI');
assert(exist(cli, 'file') == 2, 'the plantsim command was not found: "%s"', cli);
folder = tempname();
mkdir(folder);
end
