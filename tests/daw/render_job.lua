-- Renders one job in a fresh headless Ardour session:
--
--   ardour7-lua render_job.lua JOB.lua
--
-- JOB.lua returns a table (dawharness.py writes it):
--   session_dir, rate, block (optional engine period in samples),
--   tempo      = { { quarter, bpm, end_bpm? }, ... }   (see ardour_session.lua)
--   noise_db   = level of the noise fed to the track, or
--   steps      = { step, levels }: level steps fed instead (see ardour_session.lua)
--   plugin     = { name, format, from_dir }
--   params     = { { index, id, value }, ... }          normalised values
--   automation = { { index, id, points = { { quarter, value }, ... } }, ... }
--   export     = { folder, name, to_quarter, preset }  from the session's start
--   grid       = { path, from_quarter, to_quarter, step }
--   report     = path of a "key value" file the driver reads back
-- Any failure ends the script with an error, which makes ardour7-lua exit
-- non-zero.

local here = debug.getinfo (1, "S").source:match ("^@(.*/)") or "./"
local A = dofile (here .. "ardour_session.lua")

local job = dofile (arg[1])
local report = {}

local session = A.create_session (job.session_dir, job.rate)

if job.block and job.block ~= session:get_block_size () then
	if AudioEngine:set_buffer_size (job.block) ~= 0 then A.fail ("cannot set the engine's period") end
	sleep (0.5)
end
report[#report + 1] = "block " .. session:get_block_size ()

A.set_tempo_map (job.tempo)

local track
if job.steps then
	track = A.add_level_steps_track (session, "steps", job.steps.step, job.steps.levels)
else
	track = A.add_noise_track (session, "noise", job.noise_db)
end
local proc = A.insert_plugin (session, track, job.plugin.name, job.plugin.format, job.plugin.from_dir)
A.set_params (proc, job.plugin.format, job.params or {})
for _, a in ipairs (job.automation or {}) do
	A.automate (proc, job.plugin.format, a.index, a.id, a.points)
end
sleep (0.2) -- LV2 properties reach the plug-in with the next processed cycle

local readback = A.read_params (proc, job.plugin.format, job.params or {})
for i, p in ipairs (job.params or {}) do
	report[#report + 1] = string.format ("param %s %.6f", p.id, readback[i])
end

local last = A.sample_at_quarter (job.export.to_quarter)
local wav = A.export (session, job.export.folder, job.export.name, 0, last, job.export.preset)
report[#report + 1] = "wav " .. wav
report[#report + 1] = "export_samples " .. last

A.write_grid (job.grid.path, job.grid.from_quarter, job.grid.to_quarter, job.grid.step)

if job.save then
	-- Keeps the session for a look in Ardour. Saving here has crashed in
	-- malloc now and then (heap damage from before the save), so the tests
	-- do not save.
	session:save_state ("", false, false, false, false, false)
end

report[#report + 1] = "done 1"
local f = io.open (job.report, "w")
f:write (table.concat (report, "\n"), "\n")
f:close ()

-- Ardour 7.3's session tool damages its heap now and then around an export
-- and may then crash while closing the session, with or without our
-- plug-ins; the driver accepts a crash after "done". Leaving here skips the
-- teardown where most of those crashes happen.
if not job.save then
	os.exit (0, false)
end
