/*
 * Holds the user manual as one HTML page compiled into the program and hands it out as a view.
 * writeManual in UserManual.cpp asks for the text and writes its bytes unchanged to the file, so
 * what stands here is what a browser gets. The page carries its own style and refers to no other
 * file, which lets it work from whichever folder it was written to. Its wording repeats labels,
 * keys and limits that are set elsewhere in the program, so a change there needs a matching change
 * here.
 */
#include "plugin/ui/editor/UserManual.h"

namespace nurvo::ui
{

namespace
{

constexpr std::string_view text = R"manual(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Nurvo User Manual</title>
<style>
body { font-family: Inter, "Helvetica Neue", Arial, sans-serif; max-width: 46em; margin: 2em auto; padding: 0 1em;
       line-height: 1.5; color: #1d2129; background: #fbfbfa; }
h1 { letter-spacing: 0.3em; font-weight: 400; }
h2 { margin-top: 2em; border-bottom: 1px solid #d8dbe0; padding-bottom: 0.2em; }
table { border-collapse: collapse; }
td, th { border: 1px solid #d8dbe0; padding: 0.25em 0.6em; text-align: left; vertical-align: top; }
kbd { border: 1px solid #b8bcc4; border-radius: 3px; padding: 0 0.3em; font-size: 0.9em; background: #fff; }
.note { background: #fff7dd; border-left: 3px solid #ecbc2a; padding: 0.5em 0.8em; }
</style>
</head>
<body>
<h1>NURVO</h1>
<p>Nurvo turns recorded audio into editable MIDI notes. Open a file or capture what a track plays, let Nurvo find
the notes, tune and edit them, listen to them next to the audio, and drag them into your DAW as a MIDI file.</p>

<h2>Getting audio in</h2>
<ul>
<li><b>Drop a file</b> on the editor, or press <b>OPEN AUDIO</b>. Nurvo reads WAV, AIFF, FLAC, MP3, M4A and OGG
files of up to 20 minutes.</li>
<li><b>Capture</b> records what the track plays, no file needed: press <b>CAPTURE</b> and play the part in your
DAW. Nurvo stops when the loop returns to its start; if your host does not report the loop, press <b>STOP</b>.</li>
</ul>
<p>The first analysis downloads the note engine's model files once; after that everything runs on your
computer.</p>

<h2>Single and Multi</h2>
<p><b>SINGLE</b> analyses one instrument. <b>MULTI</b> treats the audio as a mix: it is split into vocals, music and
bass (drums are left out) and each part gets a lane of its own. Switching the mode finds the notes again; edited
notes are replaced, so Nurvo asks first.</p>

<h2>The note settings</h2>
<table>
<tr><th>Setting</th><th>What it does</th></tr>
<tr><td>Sensitivity</td><td>Higher finds quieter and shorter notes.</td></tr>
<tr><td>Hold</td><td>How long a note keeps sounding as its level falls.</td></tr>
<tr><td>Min length</td><td>Notes shorter than this are left out.</td></tr>
<tr><td>Quantize</td><td>Moves note starts and ends to the grid (Off, 1/4 to 1/32, triplets).</td></tr>
<tr><td>Key</td><td>Auto detects the key; choose one to show its scale in the lanes.</td></tr>
<tr><td>Tempo</td><td>AUTO uses the detected tempo, FOLLOW HOST the DAW's. Drag the value to set your own.</td></tr>
</table>
<p>Changing a setting finds the notes again from the stored analysis, without running it again. Every change
can be undone.</p>

<h2>Editing notes</h2>
<p>Click a lane to edit it. Draw notes with <b>DRAW</b> or <kbd>B</kbd>, drag notes to move them, drag their ends
to resize them, and right-click for the lane menu (cut, copy, paste, quantize, chop, join, velocity, the lane's
sound). Hover a note for hints.</p>
<table>
<tr><th>Keys</th><th>Command</th></tr>
<tr><td><kbd>Ctrl</kbd>+<kbd>Z</kbd> / <kbd>Ctrl</kbd>+<kbd>Shift</kbd>+<kbd>Z</kbd></td><td>Undo / Redo</td></tr>
<tr><td><kbd>Ctrl</kbd>+<kbd>X</kbd>, <kbd>C</kbd>, <kbd>V</kbd>, <kbd>D</kbd></td><td>Cut, Copy, Paste, Duplicate</td></tr>
<tr><td><kbd>Delete</kbd></td><td>Delete the selected notes</td></tr>
<tr><td><kbd>Ctrl</kbd>+<kbd>A</kbd></td><td>Select all notes of the lane</td></tr>
<tr><td><kbd>Up</kbd> / <kbd>Down</kbd></td><td>Transpose by a semitone (with <kbd>Shift</kbd>: an octave)</td></tr>
<tr><td><kbd>Left</kbd> / <kbd>Right</kbd></td><td>Move the selected notes by a grid step</td></tr>
<tr><td><kbd>Ctrl</kbd>+<kbd>E</kbd></td><td>Chop or split at the selection or the insert marker</td></tr>
<tr><td><kbd>Ctrl</kbd>+<kbd>J</kbd></td><td>Join notes</td></tr>
<tr><td><kbd>0</kbd></td><td>Deactivate or reactivate notes</td></tr>
<tr><td><kbd>Esc</kbd></td><td>Clear the selection</td></tr>
</table>

<h2>Listening</h2>
<p>Press <b>PLAY</b> to hear the notes played by the built-in synth together with the audio. Click the waveform to
choose where to start. The mixer sets the level of the audio and of each lane, with mute and solo, and each lane's
sound is chosen from its sound button.</p>

<h2>Taking the notes to your DAW</h2>
<p>Drag <b>Drag All MIDI</b> onto a track of your DAW for every lane, or a lane's <b>MIDI</b> button for that lane
alone. The MIDI file carries the tempo Nurvo shows.</p>

<h2>Presets</h2>
<p>Presets keep the note settings and the lanes' sounds. Click the preset name in the header for the list; the
arrows beside it step through the presets. <b>Save</b> stores the current settings in your current preset,
<b>Save As&hellip;</b> under a new name, and <b>Rename&hellip;</b> and <b>Delete&hellip;</b> change your own
presets (factory presets stay as they are). <b>Show Presets Folder</b> opens the folder where your presets are
kept, so you can copy them to another computer.</p>

<h2>The settings menu</h2>
<p>The gear at the top right opens the settings: zoom, text size, tooltips, update notices, software rendering,
the renderer diagnostics, the vocal note finder (Neural or Algorithmic), whether settings adjust to each new file,
this manual and About.</p>

<h2>When something goes wrong</h2>
<div class="note">
<p>If the engine cannot be downloaded, check the internet connection and press <b>TRY AGAIN</b>. If the editor
draws wrongly, turn on <b>Software rendering</b> in the settings menu. The renderer diagnostics line is helpful
when you contact support.</p>
</div>
<p>&copy; Zorvane Sound</p>
</body>
</html>
)manual";

} // namespace

// Gives a view of the literal, not a copy. A string literal lives as long as the program, so the
// caller may keep the view and has nothing to free. Use its size rather than looking for a
// terminating zero, as writeManual does when it passes both data and size to the file.
std::string_view manualText()
{
    return text;
}

} // namespace nurvo::ui
