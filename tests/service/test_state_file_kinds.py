"""The token file and the journal marker are read only when they are regular files: a FIFO at
either path makes tarvikd refuse to start at once with a message, instead of waiting for ever
for a writer."""

import os
import subprocess

import pytest

from harness import SERVICE_BIN


@pytest.mark.parametrize("fifo", ["token", "token.journal"])
def test_fifo_in_place_of_a_state_file_is_refused_at_start(tmp_path, fifo):
    state = tmp_path / "state"
    state.mkdir(mode=0o700)
    token = state / "token"
    if fifo != "token":
        token.write_text("0123456789abcdef0123456789abcdef\n")
        token.chmod(0o600)
    os.mkfifo(state / fifo, 0o600)
    try:
        done = subprocess.run(
            [str(SERVICE_BIN), "--listen", "127.0.0.1:0", "--state", str(state), "--token-file", str(token),
             "--printer", f"p1=0:{tmp_path / 'no-printer'}"],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        pytest.fail(f"tarvikd hung on the FIFO at {fifo}")
    assert done.returncode != 0
    assert f"{state / fifo}: not a regular file".encode() in done.stderr, done.stderr
