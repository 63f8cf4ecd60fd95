function varargout = plantcontrol(varargin)
% PLANTCONTROL  The plant's base controller: start it, update it after every step.
%
%   ctrl = plantcontrol('start', time, meas, mv)
%   [mv, ctrl] = plantcontrol('update', ctrl, time, meas, mv)
%   ctrl = plantcontrol('setpoint', ctrl, name, value)
%   ctrl = plantcontrol('manual', ctrl, loop, on)
%   info = plantcontrol('info')
%   info = plantcontrol('info', ctrl)
%   [changes, steps] = plantcontrol('changes', run)
%   plant = plantcontrol('plant', options)
%   [plant, trip] = plantcontrol('advance', plant, n)
%   [plant, trip] = plantcontrol('advance', plant, n, changes)
%
% The controller holds the plant at its operating point with twelve PI loops
% (cascades, ratio feeds, analyzer loops and a pressure override). The
% plug-in keeps nothing between calls: ctrl is a column of doubles that
% carries the controller's whole situation (tuning, setpoints, modes and
% running state). Pass back the ctrl it returned last.
%
% 'start'     A controller in automatic at the plant's present operating
%             point (bumpless): time in h (1x1), meas (41x1) and mv (12x1)
%             as plantstart or plantstep returned them.
% 'update'    Call after every plantstep call of ONE step, with the plant's
%             new time, meas and the mv that step used. At the loops'
%             sample instants it moves the valve commands; in between it
%             returns mv unchanged. Valves of loops in manual are not
%             written. time must not go back.
% 'setpoint'  Moves one setpoint: name is a key (see info.setpoints) or a
%             number 1-12, value in the setpoint's unit and within its valid
%             range (info.setpoints lo..hi; outside it: error outOfRange).
%             Bumpless.
% 'manual'    Puts a loop (key or number 1-12, see info.loops) in manual
%             (on true: its output is held and you may write its valve) or
%             back to automatic (on false: it starts from what it finds).
% 'info'      A struct of the plant's and the controller's names: meas,
%             valves, flags (number, key, unit, description), limits (also
%             threshold, high, meas; a liquid-volume limit, meas 0, also as
%             level_meas, its level measurement, and level_percent, the
%             threshold in percent of span; 0 and [] for the others), setpoints (also loop, value, lo, hi), loops
%             (also output_unit, meas, valve, manual), packed_count (the
%             length of ctrl), step_hours (the plant's step, h) and
%             flag_elements (where flags 1-20 are in the plant's packed
%             state: plantflag and planttime use them). Without ctrl, values and modes are those of
%             the base design.
% 'changes'   A run's changes read and checked as plantsim run reads and
%             checks its options: run is a struct with hours, open_loop
%             (true or false, default false) and the texts of fault
%             ('FLAG@T' or 'FLAG@T-T2'), setpoint ('NAME=VALUE@T'), valve
%             ('VALVE=PERCENT@T'), manual and auto ('LOOP@T'), each a text
%             or a cell array of texts; flags, valves, loops and setpoints by
%             number or key. changes has a row [step index, kind, item,
%             value] per change, in the order they act (kind 1 fault with
%             value 1 on or 0 off, 2 setpoint, 3 valve, 4 loop mode with
%             value 1 manual or 0 automatic); steps is the run's length in
%             steps. A refused run raises plantcontrol:<option> (fault,
%             setpoint, valve, manual, auto, hours, openLoop) with the
%             command's message, the option and its text named.
% 'plant'     A plant at the base case with its options, and the base
%             controller started on it, as one struct for 'advance': the
%             plant options that plantstep's packed state does not carry.
%             options is a struct of any of: seed (1-4294967295), open_loop
%             (true: no controller), intensity ('FLAG=SIZE', or a cell
%             array of such texts), meas_noise, analyzer_noise, streams
%             ('single' or 'split') and noise_seed, each a text read as
%             plantsim run reads --intensity, --meas-noise,
%             --analyzer-noise, --streams and --noise-seed, with the same
%             refusals (plantcontrol:<option>). plant has the fields time,
%             state, deriv, meas, mv, packed (as plantstep's), ctrl (the
%             packed controller, [] in open loop), steps (since the
%             start), noise_state (the noise generator of split streams),
%             trip and options. Change mv, packed (plantflag) and ctrl
%             (plantcontrol 'setpoint', 'manual') between calls as in a
%             loop of plantstep; leave the rest as it came.
% 'advance'   n more steps of the plant and, in closed loop, its
%             controller, through the step loop of plantsim run; the rows
%             of changes (as 'changes' returns them) act before the step
%             their index names, those of steps already taken are left out.
%             Stops after a step that trips a limit or leaves a reading
%             that is not finite. trip has tripped, time, limit, limits (as
%             plantstep's), value (the tripping limit's quantity in the
%             step that crossed it, in the limit's unit, when the trip
%             happened in this call; else 0), steps (taken in this call)
%             and failed. The
%             same run in one call or in many gives the same bits.
%
% Inputs are real double arrays (only their first elements are read),
% finite; name and loop may also be text, on may be logical.
%
% Errors (identifier plantcontrol:<name>): nargin, nargout, command (no or
% an unknown command), notDouble, tooShort, notFinite, badState (ctrl is
% not a packed controller: the element and the reason are named),
% notStarted, time (before the last update), unknownKey, badNumber,
% badName, notLogical, outOfRange (a setpoint outside its valid range),
% badRun and the options of 'changes'; badOptions, badPlant, badChanges,
% steps, change (a change the plant or the controller refuses) and the
% options of 'plant'.
%
% Example: one simulated hour in closed loop, feed 3 lost after 0.1 h
%   [t, x, dx, y, u, p] = plantstart(50);
%   ctrl = plantcontrol('start', t, y, u);
%   for k = 1:3600
%     if k == 361, p = plantflag(p, 'feed_3_loss', true); end   % flag 6 from step 361 on
%     [x, dx, y, u, p, trip] = plantstep(50, t, x, y, u, 1, p);
%     t = planttime(t);
%     [u, ctrl] = plantcontrol('update', ctrl, t, y, u);
%     if trip.tripped, break; end
%   end
%   info = plantcontrol('info', ctrl);
%   fprintf('%s %.1f %s\n', info.meas(7).key, y(7), info.meas(7).unit);
%
% See also: plantstart, plantstep, plantflag, planttime.

% This body runs only when the compiled plug-in is not found on the path in
% front of this help file.
error('plantcontrol:notBuilt', ...
      ['plantcontrol: the compiled plug-in (plantcontrol.%s) was not found. ', ...
       'Build the project (cmake --build <build>) and add the ', ...
       '<build>/gateways folder to the path.'], mexext());
end
