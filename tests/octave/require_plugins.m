function require_plugins()
% Fails the test unless the compiled plug-ins (not their help files) are the
% ones on the path.
assert(exist('plantstart') == 3, 'plantstart plug-in not on the path: %s', which('plantstart'));
assert(exist('plantstep') == 3, 'plantstep plug-in not on the path: %s', which('plantstep'));
end
