-- Building blocks for rendering our plug-ins inside Ardour's headless Lua
-- session tool (ardour7-lua): a session with a tempo map, a stereo track fed
-- with steady noise or with level steps, one of our plug-ins inserted in a
-- given format, its parameters set or automated, the master exported to a
-- float WAV, and the session's own sample positions of beat-grid lines.
--
--   local A = dofile ("ardour_session.lua")
--
-- Formats are named "vst2" (Linux .so, Ardour's LXVST), "vst3" and "lv2".
-- Parameters are named by their index in the plug-in's table and their id
-- (the LV2 bundles expose them as patch properties named "<uri>:<id>"), with
-- normalised values, 0 to 1.

local A = {}

A.plugin_types = {
	vst2 = ARDOUR.PluginType.LXVST,
	vst3 = ARDOUR.PluginType.VST3,
	lv2 = ARDOUR.PluginType.LV2,
}

local tpb = Temporal.ticks_per_beat

function A.fail (message)
	error ("daw: " .. message, 0)
end

-- A position in quarter notes (may be fractional) as Ardour's beat time.
function A.quarters (q)
	return Temporal.timepos_t.from_ticks (math.floor (q * tpb + 0.5))
end

-- The session's sample at a position in quarter notes, from its tempo map.
function A.sample_at_quarter (q)
	return A.quarters (q):samples ()
end

-- A new session in `dir` (which must not exist) on the Dummy backend that
-- ardour7-lua starts itself.
function A.create_session (dir, rate)
	local s = create_session (dir, "daw", rate)
	if not s then A.fail ("cannot create a session in " .. dir) end
	return s
end

-- points: a list of { quarter = q, bpm = b, end_bpm = e } with the first at
-- quarter 0; end_bpm (optional) makes Ardour ramp, linearly in beats, from
-- bpm at this point to end_bpm at the next point. The ramp is only worked out
-- when the point after it is already in the map, so points go in from the
-- last to the first; the map is then read back, and a ramp Ardour did not
-- make is an error rather than a quietly constant tempo.
function A.set_tempo_map (points)
	local tm = Temporal.TempoMap.fetch_writable ()
	for i = #points, 1, -1 do
		local p = points[i]
		tm:set_tempo (Temporal.Tempo (p.bpm, p.end_bpm or p.bpm, 4), A.quarters (p.quarter))
	end
	Temporal.TempoMap.update (tm)
	tm = nil

	local map = Temporal.TempoMap.read ()
	for i, p in ipairs (points) do
		local nxt = points[i + 1]
		if p.end_bpm and nxt then
			local mid = (p.quarter + nxt.quarter) / 2
			local want = (p.bpm + p.end_bpm) / 2
			local got = map:quarters_per_minute_at (A.quarters (mid))
			if math.abs (got - want) > 0.01 then
				A.fail (string.format ("tempo map: %.3f bpm at quarter %g, expected the ramp's %.3f", got, mid, want))
			end
		end
	end
end

-- A stereo track whose first processor is Ardour's own noise generator (the
-- "ACE Noise" Lua plug-in), so whatever is inserted after it sees steady noise
-- from the first sample on. Its inputs are left unconnected.
function A.add_noise_track (session, name, level_db)
	local tl = session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false)
	local track = tl:front ()
	if not track then A.fail ("cannot add a track") end
	local noise = ARDOUR.LuaAPI.new_plugin (session, "ACE Noise", ARDOUR.PluginType.Lua, "")
	if noise:isnil () then A.fail ("Ardour's ACE Noise generator is missing") end
	track:add_processor_by_index (noise, 0, nil, true)
	ARDOUR.LuaAPI.set_processor_param (noise, 0, level_db) -- "Noise Level", dBFS
	return track
end

-- A stereo track fed by our level-steps generator (level_steps.lua, which
-- the driver installs as a Lua DSP script): a constant level for each `step`
-- samples of the timeline, (n + 1) / (2 * levels) for step n, counted modulo
-- `levels`, so the output's level says which recorded step plays.
function A.add_level_steps_track (session, name, step, levels)
	local tl = session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false)
	local track = tl:front ()
	if not track then A.fail ("cannot add a track") end
	local steps = ARDOUR.LuaAPI.new_luaproc (session, "Tavrel Level Steps")
	if steps:isnil () then A.fail ("the level-steps generator is not installed") end
	track:add_processor_by_index (steps, 0, nil, true)
	ARDOUR.LuaAPI.set_processor_param (steps, 0, step)
	ARDOUR.LuaAPI.set_processor_param (steps, 1, levels)
	return track
end

-- Inserts the plug-in named `name` in `format` after the track's processors
-- so far, and checks that Ardour loaded it from `from_dir` (VST 2.4 and VST3;
-- Ardour lists no path for LV2, whose search path holds only our bundles).
function A.insert_plugin (session, track, name, format, from_dir, position)
	local ptype = A.plugin_types[format]
	if not ptype then A.fail ("unknown format " .. tostring (format)) end
	local proc = ARDOUR.LuaAPI.new_plugin (session, name, ptype, "")
	if proc:isnil () then A.fail (string.format ("Ardour found no %s plug-in named '%s'", format, name)) end
	local path = proc:to_insert ():plugin (0):get_info ().path
	if format ~= "lv2" and from_dir and path:sub (1, #from_dir) ~= from_dir then
		A.fail (string.format ("'%s' (%s) was loaded from %s, not from %s", name, format, path, from_dir))
	end
	if track:add_processor_by_index (proc, position or -1, nil, true) ~= 0 then
		A.fail ("cannot insert " .. name)
	end
	return proc
end

-- The automation control of the plug-in parameter with table index `index`
-- and id `id`.
function A.control (proc, format, index, id)
	local au = proc:to_automatable ()
	for param in au:all_automatable_params ():iter () do
		local ac = au:automation_control (param, false)
		if format == "lv2" then
			-- Property controls are named "property-<plug-in URI>:<id>".
			if ac:name ():sub (-(#id + 1)) == ":" .. id then
				return ac
			end
		elseif param:type () == ARDOUR.AutomationType.PluginAutomation and param:id () == index then
			return ac
		end
	end
	A.fail (string.format ("no control for parameter %d (%s) in %s", index, id, format))
end

local function plain_value (ac, normalised)
	local d = ac:desc ()
	return d.lower + normalised * (d.upper - d.lower)
end

-- params: a list of { index = i, id = "name", value = normalised }, set in
-- that order (the order matters where one parameter writes others, as the
-- slicer's mode toggles do).
function A.set_params (proc, format, params)
	for _, p in ipairs (params) do
		local ac = A.control (proc, format, p.index, p.id)
		ac:set_value (plain_value (ac, p.value), PBD.GroupControlDisposition.NoGroup)
	end
end

-- The parameters' values as Ardour reads them back, normalised.
function A.read_params (proc, format, params)
	local values = {}
	for _, p in ipairs (params) do
		local ac = A.control (proc, format, p.index, p.id)
		local d = ac:desc ()
		values[#values + 1] = (ac:get_value () - d.lower) / (d.upper - d.lower)
	end
	return values
end

-- Host automation of one parameter: points is a list of { quarter = q,
-- value = normalised }, placed at the session's samples for those quarters;
-- the control is then set to play its automation.
function A.automate (proc, format, index, id, points)
	local ac = A.control (proc, format, index, id)
	local al = ac:alist ()
	al:clear_list ()
	for _, p in ipairs (points) do
		al:add (Temporal.timepos_t (A.sample_at_quarter (p.quarter)), plain_value (ac, p.value), false, false)
	end
	ac:set_automation_state (ARDOUR.AutoState.Play)
	return ac
end

-- Exports the master bus from sample `first` up to `last` as `folder`/`name`.wav
-- with the export preset `preset` (installed by the driver). Returns the path.
function A.export (session, folder, name, first, last, preset)
	local ex = session:simple_export ()
	if not ex:set_preset (preset) then A.fail ("export preset " .. preset .. " is not installed") end
	ex:set_name (name)
	ex:set_folder (folder)
	ex:set_range (first, last)
	if not ex:check_outputs () then A.fail ("the master bus has no outputs to export") end
	if not ex:run_export () then A.fail ("the export failed") end
	return folder .. "/" .. name .. ".wav"
end

-- Writes one line per grid line from quarter `from_q` up to, not including,
-- `to_q` every `step_q` quarters: the quarter position and Ardour's sample.
function A.write_grid (path, from_q, to_q, step_q)
	local f = io.open (path, "w")
	if not f then A.fail ("cannot write " .. path) end
	local k = 0
	while true do
		local q = from_q + k * step_q
		if q >= to_q - 1e-9 then break end
		f:write (string.format ("%.6f %d\n", q, A.sample_at_quarter (q)))
		k = k + 1
	end
	f:close ()
end

return A
