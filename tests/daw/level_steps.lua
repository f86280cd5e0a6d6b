ardour {
	["type"]    = "dsp",
	name        = "Tavrel Level Steps",
	category    = "Utility",
	license     = "MIT",
	author      = "Tavrel",
	description = [[A test signal: a constant level for each step of the session's timeline, (n + 1) / (2 * levels) for step n counted modulo the number of levels, so a plug-in's output says which recorded step it plays.]]
}

-- Installed into the test sessions' configuration by tests/daw/dawharness.py.

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	return {
		{ ["type"] = "input", name = "Step", min = 1, max = 1000000, default = 6000, integer = true, unit = "samples" },
		{ ["type"] = "input", name = "Levels", min = 1, max = 1000, default = 16, integer = true },
	}
end

-- The level follows the transport's position, so every render of a session
-- feeds its plug-in the same steps at the same samples.
function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local step, levels = ctrl[1], ctrl[2]
	local start = Session:transport_sample ()
	for c = 1, #outs do
		local o = outs[c]:array ()
		for i = 1, n_samples do
			local n = math.floor ((start + i - 1) / step) % levels
			o[i] = (n + 1) / (2 * levels)
		end
	end
end
