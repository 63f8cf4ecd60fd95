function require_plugins()
% Fails the test unless the compiled plug-ins (not their help files) are the
% ones on the path.
for name = {'plantstart', 'plantstep', 'plantcontrol'}
  assert(exist(name{1}) == 3, '%s plug-in not on the path: %s', name{1}, which(name{1}));
end
end
