"""VardexRegsDriver on the lab's three benches over ssh, and on one page from this machine."""

import getpass
import hashlib
import os
import pathlib
import shlex
import shutil

import pytest

from labgrid import Environment
from labgrid.step import steps

import vardex_labgrid

BENCHES = ["bench1", "bench2", "bench3", "local"]


def _sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def _regs(env, name):
    target = env.get_target(name)
    driver = target.get_driver("VardexRegsDriver")
    return target, driver


@pytest.fixture(params=BENCHES)
def regs(request, env):
    target, driver = _regs(env, request.param)
    yield driver
    target.deactivate(driver)


@pytest.fixture
def bench_pair(env):
    _, first = _regs(env, "bench1")
    _, second = _regs(env, "bench2")
    return first, second


def test_check_finds_a_working_window(regs):
    result = regs.check()
    assert result["status"] == 0, result
    findings = [f for node in result["nodes"] for f in node["findings"]]
    assert {f["topic"] for f in findings} >= {"node", "map", "registers"}
    assert {f["level"] for f in findings} == {"ok"}


def test_dump_gives_every_register_in_catalogue_order(regs):
    registers = regs.dump()["registers"]
    assert [r["index"] for r in registers] == list(range(61))
    bright = next(r for r in registers if r["label"] == "BRIGHT")
    assert bright["offset"] == "0x028"


def test_write_then_read_round_trip(regs):
    regs.write("BRIGHT", 0x5A)
    assert regs.read("BRIGHT") == 0x5A
    # An int is an offset (0x028 is 40, which as an index would be another register); an
    # index goes as a string.
    regs.write(0x028, "0x3c")
    assert regs.read("10") == 0x3C


def test_guarded_register_needs_force(regs):
    with pytest.raises(vardex_labgrid.VardexRegsError) as refused:
        regs.write("MASK", 0x1)
    assert refused.value.status == 2
    assert "guarded" in str(refused.value)
    regs.write("MASK", 0x1, force=True)
    assert regs.read("MASK") == 0x1
    regs.write("MASK", 0x0, force=True)


def test_save_load_and_diff(regs, tmp_path):
    regs.write("BRIGHT", 0x21)
    saved = tmp_path / "bench.rgf"
    regs.save(saved)
    assert saved.read_text().startswith("[VardexRegisters]")
    assert regs.diff(saved) == []

    regs.write("BRIGHT", 0x42)
    assert [(d["label"], d["from"], d["to"]) for d in regs.diff(saved)] == [
        ("BRIGHT", "21", "42")]

    # A dry run reports the change and writes nothing.
    planned = regs.load(saved, dry_run=True)
    assert [(c["label"], c["from"], c["to"]) for c in planned] == [("BRIGHT", "42", "21")]
    assert regs.read("BRIGHT") == 0x42

    done = regs.load(saved)
    assert [(c["label"], c["from"], c["to"]) for c in done] == [("BRIGHT", "42", "21")]
    assert regs.read("BRIGHT") == 0x21
    assert regs.diff(saved) == []


def test_a_file_that_is_no_register_file_fails_with_the_tools_message(regs, tmp_path):
    broken = tmp_path / "broken.rgf"
    broken.write_text("not a register file\n")
    with pytest.raises(vardex_labgrid.VardexRegsError) as failed:
        regs.diff(broken)
    assert failed.value.status == 2
    assert str(failed.value) == (f"cannot read the register file {broken}: "
                                 "It holds no [VardexRegisters] section.")


def test_journal_lists_the_last_writes(regs):
    regs.write("BRIGHT", 0x17)
    entries = regs.journal(last=1)
    assert len(entries) == 1
    assert entries[0]["source"] == "write"
    assert [(s["label"], s["new"]) for s in entries[0]["stores"]] == [("BRIGHT", "17")]


def test_each_method_is_a_step(env):
    _, driver = _regs(env, "bench3")
    seen = []
    steps.subscribe(seen.append)
    try:
        driver.write("HUE", 0x10)
        driver.read("HUE")
    finally:
        steps.unsubscribe(seen.append)
    titles = [(e.step.title, e.step.args) for e in seen if e.data.get("state") == "start"]
    assert ("write", {"reg": "HUE", "value": 0x10, "force": False}) in titles
    assert ("read", {"reg": "HUE"}) in titles


def test_two_benches_diffed(bench_pair, tmp_path):
    first, second = bench_pair
    first.write("BRIGHT", 0x11)
    second.write("BRIGHT", 0x22)
    snapshot = tmp_path / "bench1.rgf"
    first.save(snapshot)
    differences = second.diff(snapshot)
    assert {(d["label"], d["from"], d["to"]) for d in differences} == {("BRIGHT", "11", "22")}


def test_a_bench_that_is_down_says_so(env):
    _, down = _regs(env, "down")
    with pytest.raises(vardex_labgrid.VardexRegsError) as failed:
        down.read("BRIGHT")
    message = str(failed.value)
    assert os.environ["LAB_DOWN_HOST"] in message
    assert "Connection refused" in message


def test_a_device_path_reaches_the_bench_as_one_word(env):
    # Without quoting for the remote shell the blank and the ; would split the path into
    # a second command on the bench.
    target, driver = _regs(env, "bench2")
    resource = target.get_resource("NetworkVardexDevice")
    marker = pathlib.Path(os.environ["LAB_DIR"]) / "injected"
    original = resource.device
    resource.device = f"/nonexistent chip;touch {shlex.quote(str(marker))}"
    try:
        with pytest.raises(vardex_labgrid.VardexRegsError) as failed:
            driver.read("BRIGHT")
    finally:
        resource.device = original
    assert failed.value.status == 3
    assert f"/nonexistent chip;touch {marker}" in str(failed.value)
    assert not marker.exists()


def test_the_tools_entry_names_the_program(tmp_path):
    # A program of the environment's own, which says who ran it.
    probe = tmp_path / "probe-regs"
    calls = tmp_path / "calls"
    probe.write_text(f"#!/bin/sh\necho \"$*\" >> '{calls}'\n"
                     "echo '{\"register\": {\"value\": \"2a\"}, \"status\": 0}'\n")
    probe.chmod(0o755)
    config = tmp_path / "env.yaml"
    config.write_text(
        "targets:\n"
        "  main:\n"
        "    resources:\n"
        "      VardexDevice:\n"
        "        device: /dev/kavendix\n"
        "    drivers:\n"
        "      VardexRegsDriver: {}\n"
        f"tools:\n  vardex-regs: '{probe}'\n")
    # No imports: entry: this process has the classes registered already, and labgrid
    # refuses to register them twice.
    target = Environment(str(config)).get_target("main")
    driver = target.get_driver("VardexRegsDriver")
    assert driver.read("BRIGHT") == 0x2A
    assert calls.read_text() == "--device /dev/kavendix --json read BRIGHT\n"

    probe.unlink()
    with pytest.raises(vardex_labgrid.VardexRegsError) as failed:
        driver.read("BRIGHT")
    assert failed.value.status == 127
    assert str(failed.value) == f"cannot run {probe}: No such file or directory"


def test_files_reach_a_bench_that_does_not_share_them(env):
    # Bench 3 does not see LAB_HERE_ONLY: load and diff must copy the file there (labgrid's
    # managed files), save must bring the bench's file back here.
    _, regs = _regs(env, "bench3")
    here = pathlib.Path(os.environ["LAB_HERE_ONLY"])
    saved = here / "bench3.rgf"
    regs.write("BRIGHT", 0x64)
    regs.save(saved)
    assert saved.read_text().startswith("[VardexRegisters]")
    copied = pathlib.Path("/var/cache/labgrid") / getpass.getuser() / _sha256(saved)
    try:
        regs.write("BRIGHT", 0x65)
        assert [(d["label"], d["from"], d["to"]) for d in regs.diff(saved)] == [
            ("BRIGHT", "64", "65")]
        assert (copied / saved.name).is_file()
        regs.load(saved)
        assert regs.read("BRIGHT") == 0x64
    finally:
        shutil.rmtree(copied, ignore_errors=True)
        for folder in (copied.parent, copied.parent.parent):
            try:
                folder.rmdir()
            except OSError:
                pass  # not empty: another user's files, or labgrid's own
