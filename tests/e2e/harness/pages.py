"""Building fixture pages."""

# What a real service sends with its pages: connect-src names the service's
# own hosts only, so a page's fetch never reaches the bridge's scheme and its
# calls go as messages. (The service's policy as given blocks every frame of
# another origin by its default-src; frame-src lets the tests' frames load.)
SERVICE_POLICY = ("default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
                  "style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                  "connect-src 'self' https://*.quenlith.io wss://*.quenlith.io; frame-src https:")


def html(script: str = "", body: str = "", title: str = "Fixture", style: str = "") -> str:
    """A page that can call e2eReport(kind, data) from `script` (run after the body is parsed)."""
    return (f"<!doctype html><html><head><meta charset=utf-8><title>{title}</title>"
            f"<style>{style}</style><script src=\"/e2e.js\"></script></head>"
            f"<body>{body}<script>{script}</script></body></html>")


# Reports `expression` once it is truthy (kind "ready"), or after `limit_ms`
# its last value (kind "gave-up"), polling from a timer: the value may be set
# by a script that the shell evaluates after the load finished.
def report_when(kind: str, expression: str, limit_ms: int = 20000) -> str:
    return f"""
(function () {{
  var started = Date.now();
  var timer = setInterval(function () {{
    var value;
    try {{ value = ({expression}); }} catch (e) {{ value = 'threw: ' + e; }}
    if (value === true || Date.now() - started > {limit_ms}) {{
      clearInterval(timer);
      e2eReport('{kind}', {{value: value === undefined ? 'undefined' : value, ready: value === true}});
    }}
  }}, 50);
}})();
"""
