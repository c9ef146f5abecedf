-- Run by ardour7-lua (tests/ardour/ardour_presets.py starts it):
--   ardour7-lua presets.lua SESSION_FOLDER PLAN_FILE VST3|LV2
-- Creates a session on the Dummy backend with one stereo track, inserts Orvane in
-- the format given, selects each factory preset through Ardour's own preset call (a
-- program change for VST3 factory presets, a restored preset state and its port
-- values for LV2) and prints the values Ardour then holds; saves, closes and reopens
-- the session and prints them again. The plan file says which presets to select,
-- what the plug-in should then hold, and what to save:
--   preset<TAB>LABEL            select LABEL
--   expect<TAB>NAME<TAB>VALUE   after it, NAME holds VALUE (as Ardour reads it: normalised
--                               for the VST3, in the port's plain units for the LV2)
--   keep<TAB>LABEL              before saving, select LABEL again
-- Output, one fact a line, tab-separated:
--   step begin|end WHAT         around every call into Ardour that may block
--   value PHASE NAME VALUE      every input parameter Ardour shows (PHASE: inserted,
--                               preset LABEL, saved, reopened)
--   latency PHASE SAMPLES       what the plug-in reports to Ardour
--   plugin PATH                 the module Ardour loaded
--   waited PHASE MS             how long the values took to reach Ardour
--   error MESSAGE / done

io.stdout:setvbuf ("line")

local function emit (...)
	print (table.concat ({ ... }, "\t"))
end

local function step (what, call)
	emit ("step", "begin", what)
	local result = call ()
	emit ("step", "end", what)
	return result
end

local function read_plan (path)
	local plan = { presets = {} }
	local current
	for line in io.lines (path) do
		local fields = {}
		for field in string.gmatch (line, "[^\t]+") do
			fields[#fields + 1] = field
		end
		if fields[1] == "preset" then
			current = { label = fields[2], expect = {} }
			plan.presets[#plan.presets + 1] = current
		elseif fields[1] == "expect" then
			current.expect[fields[2]] = tonumber (fields[3])
		elseif fields[1] == "keep" then
			plan.keep = fields[2]
		elseif fields[1] == "hostset" then
			plan.hostset = { name = fields[2], value = tonumber (fields[3]) }
		end
	end
	return plan
end

-- Ardour's input parameters by name, with the index it reads and sets them by: the
-- number of the control among the plug-in's controls (an LV2's audio and message ports
-- count as parameters too, but not as controls).
local function parameters (insert)
	local plugin = insert:plugin (0)
	local list = {}
	local control = 0
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_control (i) then
			if plugin:parameter_is_input (i) then
				list[#list + 1] = { index = control, name = plugin:parameter_label (i) }
			end
			control = control + 1
		end
	end
	return list
end

local function read_values (insert, list)
	local values = {}
	for _, p in ipairs (list) do
		values[p.name] = ARDOUR.LuaAPI.get_plugin_insert_param (insert, p.index, false)
	end
	return values
end

local function matches (values, expected)
	for name, value in pairs (expected) do
		if values[name] == nil or math.abs (values[name] - value) > 1e-5 * math.max (1, math.abs (value)) then
			return false
		end
	end
	return true
end

-- A plug-in may tell the host about a change after the host's call has returned
-- (from its own thread): the values are read again until they are the expected
-- ones, for at most ten seconds (a loaded machine is slow to run the plug-in's
-- message thread). The test fails on the values, not here.
local function settle (insert, list, expected)
	local start = ARDOUR.LuaAPI.monotonic_time ()
	local values = read_values (insert, list)
	while not matches (values, expected) and ARDOUR.LuaAPI.monotonic_time () - start < 10000000 do
		ARDOUR.LuaAPI.usleep (20000)
		values = read_values (insert, list)
	end
	return values, math.floor ((ARDOUR.LuaAPI.monotonic_time () - start) / 1000)
end

-- A control the host sets reaches the plug-in at the start of the engine's next cycle:
-- the engine runs a few cycles (at most ten seconds) before the session is saved.
local function let_the_engine_run ()
	local start, began = AudioEngine:processed_samples (), ARDOUR.LuaAPI.monotonic_time ()
	while AudioEngine:processed_samples () < start + 4 * 1024 and ARDOUR.LuaAPI.monotonic_time () - began < 10000000 do
		ARDOUR.LuaAPI.usleep (5000)
	end
end

local function report (phase, insert, list, values, waited)
	for _, p in ipairs (list) do
		emit ("value", phase, p.name, string.format ("%.9g", values[p.name]))
	end
	emit ("latency", phase, tostring (insert:signal_latency ()))
	emit ("waited", phase, tostring (waited))
end

local function select_preset (insert, label)
	local plugin = insert:plugin (0)
	local preset = plugin:preset_by_label (label)
	assert (preset ~= nil and preset.valid, "Ardour lists no preset \"" .. label .. "\"")
	assert (plugin:load_preset (preset), "Ardour could not load the preset \"" .. label .. "\"")
end

local function find_insert (route)
	local i = 0
	while true do
		local processor = route:nth_plugin (i)
		if processor:isnil () then
			return nil
		end
		local insert = processor:to_insert ()
		if not insert:isnil () and insert:plugin (0):name () == "Orvane" then
			return insert
		end
		i = i + 1
	end
end

local function run (folder, plan_path, format)
	local plan = read_plan (plan_path)
	local name = "orvane"

	step ("engine", function ()
		-- Ardour hides its Dummy backend unless told otherwise.
		ARDOUR.config ():set_hide_dummy_backend (false)
		assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no Dummy backend")
	end)
	step ("create session", function ()
		assert (create_session (folder, name, 48000), "could not create the session")
	end)
	local track = step ("add track", function ()
		local tracks = Session:new_audio_track (2, 2, nil, 1, "Strip", ARDOUR.PresentationInfo.max_order,
		                                         ARDOUR.TrackMode.Normal, true)
		assert (tracks:size () == 1, "could not add a track")
		return tracks:front ()
	end)
	local insert = step ("insert plug-in", function ()
		local processor = format == "LV2" and ARDOUR.LuaAPI.new_plugin (Session, "urn:brenmark:orvane", ARDOUR.PluginType.LV2, "")
		                                  or ARDOUR.LuaAPI.new_plugin (Session, "Orvane", ARDOUR.PluginType.VST3, "")
		assert (not processor:isnil (), "Ardour does not know the " .. format .. " plug-in \"Orvane\"")
		assert (track:add_processor_by_index (processor, 0, nil, true) == 0, "could not insert the plug-in")
		return processor:to_insert ()
	end)
	emit ("plugin", insert:plugin (0):get_info ().path)
	local list = parameters (insert)
	report ("inserted", insert, list, read_values (insert, list), 0)

	for i, preset in ipairs (plan.presets) do
		local phase = "preset " .. preset.label
		step (string.format ("preset %d/%d: %s", i, #plan.presets, preset.label), function ()
			select_preset (insert, preset.label)
		end)
		report (phase, insert, list, settle (insert, list, preset.expect))
	end

	-- Saved: the kept preset, once Ardour shows it.
	local keep = {}
	for _, preset in ipairs (plan.presets) do
		if preset.label == plan.keep then
			keep = preset.expect
		end
	end
	-- A value the host sets at once after the preset (a script, automation, a
	-- control surface) stays: the plug-in must not report the preset's value back.
	local hostset = nil
	for _, p in ipairs (list) do
		if plan.hostset ~= nil and p.name == plan.hostset.name then
			hostset = p
		end
	end
	assert (hostset ~= nil, "no parameter to set after the kept preset")
	local expected = {}
	for name, value in pairs (keep) do
		expected[name] = value
	end
	expected[hostset.name] = plan.hostset.value
	keep = expected
	step ("keep " .. plan.keep .. ", then " .. hostset.name .. " set by the host", function ()
		select_preset (insert, plan.keep)
		assert (ARDOUR.LuaAPI.set_plugin_insert_param (insert, hostset.index, plan.hostset.value), "could not set " .. hostset.name)
	end)
	local saved, waited = settle (insert, list, keep)
	report ("saved", insert, list, saved, waited)
	let_the_engine_run ()

	step ("save session", function ()
		assert (Session:save_state ("", false, false, false, false, false) == 0, "could not save the session")
	end)
	step ("close session", function ()
		close_session ()
	end)
	step ("reopen session", function ()
		assert (load_session (folder, name), "could not reopen the session")
	end)
	local reopened = step ("find plug-in", function ()
		local route = Session:route_by_name ("Strip")
		assert (not route:isnil (), "the reopened session has no track \"Strip\"")
		local found = find_insert (route)
		assert (found ~= nil, "the reopened track has no Orvane")
		return found
	end)
	local reopened_list = parameters (reopened)
	report ("reopened", reopened, reopened_list, settle (reopened, reopened_list, saved))
end

local ok, message = xpcall (run, debug.traceback, arg[1], arg[2], arg[3] or "VST3")
if not ok then
	emit ("error", (string.gsub (tostring (message), "\n", " | ")))
end
-- Ardour 7.3 on the Dummy backend does not return from destroying a session that
-- was loaded after another one was closed in the same process, so the process
-- ends here, with its engine stopped first: exiting while the engine's thread
-- still runs the session crashes now and then in Ardour's tempo map.
step ("stop engine", function ()
	AudioEngine:stop (false)
end)
emit (ok and "done" or "failed")
os.exit (ok and 0 or 1)
