"""Pages of big click targets at known places, and real clicks on them.

    body, at = grid([("out", "<a href='https://evil.example/'>out</a>"), ...])
    site.page("/app", html(body=body, style=GRID_STYLE, script=STATE_JS + CONTROL_JS))
    click(app.window, at["out"], modifier="ctrl")

Every cell is 290 x 140 CSS pixels, four to a row; an element that is the
cell's only child fills it (links, buttons, shadow hosts), so a click at the
cell's centre lands on it; so does a form's button. STATE_JS gives the page state a refused
navigation must leave alone: a token made at load and a count of the clicks
the page saw (on window, capturing: before any other listener), and where the
page last saw the pointer move, for input_handled().
"""

from __future__ import annotations

from .wait import wait_for

CELL_W, CELL_H, STEP_X, STEP_Y, COLUMNS = 290, 140, 300, 150, 4

GRID_STYLE = """
html, body { margin: 0; background: #3366cc; font: 16px sans-serif; }
.cell { position: absolute; width: 290px; height: 140px; background: #ffcc00; }
.cell > * { display: block; box-sizing: border-box; width: 100%; height: 100%; margin: 0; }
.cell span { display: block; height: 100%; }
.cell form > button { width: 100%; height: 100%; }
"""

STATE_JS = """
window.pageToken = Math.random().toString(36).slice(2);
window.pageClicks = 0;
window.addEventListener('click', function () { window.pageClicks++; }, true);
window.lastMove = null;
window.addEventListener('mousemove', function (e) { window.lastMove = [e.clientX, e.clientY]; }, true);
window.pageState = function () {
  return {token: window.pageToken, clicks: window.pageClicks, href: location.href};
};
"""

# Shadow hosts written as <div class="shadow-link" data-href=... data-target=...>
# get an open shadow root holding the link.
SHADOW_JS = """
document.querySelectorAll('.shadow-link').forEach(function (host) {
  var root = host.attachShadow({mode: 'open'});
  var a = document.createElement('a');
  a.href = host.dataset.href;
  if (host.dataset.target) a.target = host.dataset.target;
  a.textContent = 'shadow link';
  a.style.cssText = 'display:block;width:100%;height:100%';
  root.appendChild(a);
});
"""


def grid(cells):
    """(body html, {name: (x, y) centre in window content coordinates}) for [(name, inner html)]."""
    body, at = [], {}
    for i, (name, inner) in enumerate(cells):
        x, y = 10 + (i % COLUMNS) * STEP_X, 10 + (i // COLUMNS) * STEP_Y
        body.append(f"<div class='cell' id='cell-{name}' style='left:{x}px;top:{y}px'>{inner}</div>")
        at[name] = (x + CELL_W // 2, y + CELL_H // 2)
    return "".join(body), at


def click(window, position, modifier: str | None = None, button: int = 1):
    """A real click at `position`, optionally with a key held (e.g. 'ctrl', 'shift')."""
    x, y = position
    window.activate()
    # A synchronous move to where the pointer already is waits for a motion
    # that never comes: step next to the target first.
    argv = ["xdotool"]
    if modifier:
        argv += ["keydown", modifier]
    argv += ["mousemove", "--window", str(window.id), str(x + 1), str(y + 1),
             "mousemove", "--sync", "--window", str(window.id), str(x), str(y), "click", str(button)]
    if modifier:
        argv += ["keyup", modifier]
    window.display.run(argv)


# Two spots in the page's margin, above and left of every cell: each barrier
# moves to the one where the page did not last see the pointer.
MARGIN_SPOTS = ((3, 3), (6, 3))


def input_handled(window, control):
    """Barrier after real input on a page with STATE_JS and CONTROL_JS (what a click must not cause).

    The pointer moves into the page's margin and the test waits until the page has seen that move. The
    engine hands the page one mouse event at a time, each once the page has dealt with the one before, so
    the click before it has been dealt with, in the page or in a frame, with whatever its handlers started.
    control.settled() then lets the program deal with what the page sent it in doing so."""
    last = control.run("lastMove")
    spot = MARGIN_SPOTS[1] if last == list(MARGIN_SPOTS[0]) else MARGIN_SPOTS[0]
    x, y = spot
    # Step next to the spot first: a move to where the pointer already is makes no event.
    window.display.run(["xdotool", "mousemove", "--window", str(window.id), str(x + 1), str(y + 1),
                        "mousemove", "--sync", "--window", str(window.id), str(x), str(y)])
    wait_for(lambda: control.run("lastMove") == [x, y], 10, f"the page did not see the pointer move to {spot}")
    control.settled()
