"""ansible-playbook with the vardex.regtool collection over the lab's three benches and one
bench that is down."""

import json
import os
import pathlib
import shutil
import subprocess
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
COLLECTION = HERE.parents[2] / "integrations" / "ansible"
LAB = pathlib.Path(os.environ.get("LAB_DIR", "/nonexistent"))
REGS = os.environ.get("VARDEX_REGS", "vardex-regs")
BENCHES = ["bench1", "bench2", "bench3"]
# What the lab's file asks of every bench, beside its power-on values.
WANTED = {"BRIGHT": "40", "HUE": "12"}


def regs(number, *args):
    return subprocess.run([REGS, "--device", os.environ[f"LAB_DEVICE_{number}"], *args],
                          check=True, capture_output=True, text=True).stdout


def reset_chips():
    """Power-on values on every chip. The simulator services a write up to a field later,
    and SRESET reads 0 again once it has restored the power-on values."""
    for number in (1, 2, 3):
        regs(number, "write", "SRESET", "1", "--force")
    for number in (1, 2, 3):
        for _ in range(200):
            if regs(number, "read", "SRESET").strip() == "00":
                break
            time.sleep(0.01)
        else:
            pytest.fail(f"bench {number}: the simulated chip did not finish its reset")


def commands(number):
    """The vardex-regs command lines that reached the bench so far."""
    return (LAB / f"bench{number}" / "commands").read_text().splitlines()


def journal_lines(number):
    path = LAB / f"bench{number}" / "journal.jsonl"
    return path.read_text().splitlines() if path.exists() else []


def writes(lines):
    return [line for line in lines if line.split()[2:3] in (["write"], ["load"])
            and "--dry-run" not in line]


@pytest.fixture(scope="session")
def ansible_dir():
    if not shutil.which("ansible-playbook"):
        pytest.skip("no ansible-playbook (the Debian package ansible-core)")
    root = LAB / "ansible"
    (root / "collections" / "ansible_collections" / "vardex").mkdir(parents=True)
    (root / "collections" / "ansible_collections" / "vardex" / "regtool").symlink_to(COLLECTION)
    (root / "remote-tmp").mkdir()
    hosts = os.environ["LAB_BENCHES"].split()
    lines = ["[benches]"]
    for number, host in enumerate(hosts, start=1):
        lines.append(f"bench{number} ansible_host={host} "
                     f"device={os.environ[f'LAB_DEVICE_{number}']}")
    lines.append(f"down ansible_host={os.environ['LAB_DOWN_HOST']} "
                 f"device={os.environ['LAB_DEVICE_1']}")
    lines += ["[benches:vars]", "ansible_python_interpreter=/usr/bin/python3"]
    (root / "inventory").write_text("\n".join(lines) + "\n")
    (root / "ansible.cfg").write_text(
        "[defaults]\n"
        f"inventory = {root / 'inventory'}\n"
        f"local_tmp = {root / 'tmp'}\n"
        f"remote_tmp = {root / 'remote-tmp'}\n"
        "host_key_checking = True\n"
        "retry_files_enabled = False\n"
        "forks = 4\n"
        "[ssh_connection]\n"
        f"control_path_dir = {root / 'cp'}\n"
        "ssh_args = -o ControlMaster=auto -o ControlPersist=30s\n")
    return root


@pytest.fixture(scope="session")
def register_file(ansible_dir):
    """A file made on bench 1: its power-on values but for WANTED."""
    reset_chips()
    for label, value in WANTED.items():
        regs(1, "write", label, value)
    path = ansible_dir / "bench.rgf"
    regs(1, "save", str(path))
    reset_chips()
    return path


@pytest.fixture
def playbook(ansible_dir, register_file, tmp_path):
    reset_chips()

    def run(name, *args, **variables):
        """ansible-playbook's outcome, each bench's result, and the vardex-regs command
        lines that reached each bench during the run."""
        before = {n: len(commands(n)) for n in (1, 2, 3)}
        results = tmp_path / f"results-{len(list(tmp_path.iterdir()))}"
        results.mkdir()
        extra = {"register_file": str(register_file), "results_dir": str(results),
                 **variables}
        env = dict(os.environ, ANSIBLE_CONFIG=str(ansible_dir / "ansible.cfg"),
                   ANSIBLE_COLLECTIONS_PATH=str(ansible_dir / "collections"),
                   ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0")
        done = subprocess.run(
            ["ansible-playbook", str(HERE / name), "-e", json.dumps(extra), *args],
            env=env, capture_output=True, text=True, timeout=240, check=False)
        per_host = {p.stem: json.loads(p.read_text()) for p in results.glob("*.json")}
        ran = {n: commands(n)[before[n]:] for n in (1, 2, 3)}
        return done, per_host, ran

    return run


def chip(number, label):
    return regs(number, "read", label).strip()


def test_first_run_changes_the_chips_and_a_second_changes_nothing(playbook):
    journaled = {n: len(journal_lines(n)) for n in (1, 2, 3)}
    first, results, _ = playbook("apply.yml")
    # 4: a host was unreachable; the three benches are done all the same.
    assert first.returncode == 4, first.stdout + first.stderr
    assert sorted(results) == BENCHES
    for number, name in enumerate(BENCHES, start=1):
        assert results[name]["changed"], results[name]
        assert {(c["label"], c["to"]) for c in results[name]["changes"]} == set(WANTED.items())
        for label, value in WANTED.items():
            assert chip(number, label) == value
        # The bench's journal holds the load, so that the second run's silence means
        # something.
        entries = [json.loads(line) for line in journal_lines(number)[journaled[number]:]]
        assert [e["source"] for e in entries] == ["load"], entries
    assert "down" in first.stdout and "unreachable=1" in first.stdout

    journaled = {n: len(journal_lines(n)) for n in (1, 2, 3)}
    second, results, ran = playbook("apply.yml")
    assert second.returncode == 4, second.stdout + second.stderr
    for number, name in enumerate(BENCHES, start=1):
        assert not results[name]["changed"], results[name]
        assert results[name]["changes"] == []
        assert writes(ran[number]) == []
        assert journal_lines(number)[journaled[number]:] == []
    assert "changed=0" in second.stdout


def test_check_mode_writes_nothing_and_diff_mode_shows_old_and_new(playbook):
    journaled = {n: len(journal_lines(n)) for n in (1, 2, 3)}
    done, results, ran = playbook("apply.yml", "--check", "--diff")
    assert done.returncode == 4, done.stdout + done.stderr
    for number, name in enumerate(BENCHES, start=1):
        assert results[name]["changed"]
        assert {(c["label"], c["from"], c["to"]) for c in results[name]["changes"]} == {
            ("BRIGHT", "80", "40"), ("HUE", "00", "12")}
        assert writes(ran[number]) == []
        assert journal_lines(number)[journaled[number]:] == []
        assert chip(number, "BRIGHT") == "80"
    # The default output's diff, one line per register, before and after.
    assert "-BRIGHT (0x028): 80" in done.stdout
    assert "+BRIGHT (0x028): 40" in done.stdout


def test_guarded_register_is_written_only_with_force(playbook, ansible_dir, tmp_path):
    regs(2, "write", "MASK", "3", "--force")
    guarded = tmp_path / "guarded.rgf"
    regs(2, "save", str(guarded))
    regs(2, "write", "MASK", "0", "--force")

    done, results, ran = playbook("apply.yml", "--limit", "bench2", register_file=str(guarded))
    assert done.returncode == 0, done.stdout + done.stderr
    assert [s["label"] for s in results["bench2"]["guarded"]] == ["MASK"]
    assert not results["bench2"]["changed"]
    assert writes(ran[2]) == []
    assert "written only with force" in done.stdout + done.stderr
    assert chip(2, "MASK") == "00000000"

    done, results, _ = playbook("apply.yml", "--limit", "bench2", register_file=str(guarded),
                                force="true")
    assert done.returncode == 0, done.stdout + done.stderr
    assert [c["label"] for c in results["bench2"]["changes"]] == ["MASK"]
    assert chip(2, "MASK") == "00000003"

    done, results, ran = playbook("apply.yml", "--limit", "bench2", register_file=str(guarded),
                                  force="true")
    assert not results["bench2"]["changed"]
    assert writes(ran[2]) == []


@pytest.mark.parametrize("variables, message", [
    ({"register_file": "/nonexistent/bench.rgf"}, "/nonexistent/bench.rgf"),
    ({"executable": "/nonexistent/vardex-regs"}, "/nonexistent/vardex-regs"),
])
def test_a_failure_names_its_cause(playbook, variables, message):
    done, _, ran = playbook("apply.yml", "--limit", "bench3", **variables)
    assert done.returncode == 2, done.stdout + done.stderr
    assert message in done.stdout
    assert writes(ran[3]) == []


def test_info_gives_registers_and_findings_as_facts(playbook):
    done, results, _ = playbook("info.yml")
    assert done.returncode == 4, done.stdout + done.stderr
    for name in BENCHES:
        facts = results[name]["facts"]
        assert len(facts["registers"]) == 61
        assert facts["check"]["ok"], facts["check"]
        levels = {f["level"] for node in facts["check"]["nodes"] for f in node["findings"]}
        assert levels == {"ok"}


def test_info_on_a_missing_window_fails_with_the_findings(playbook):
    _, results, _ = playbook("info.yml", "--limit", "bench1", device="/nonexistent/chip")
    info = results["bench1"]["info"]
    assert info["failed"]
    assert "/nonexistent/chip" in info["msg"]
    assert not info["check"]["ok"]
    assert "fail" in {f["level"] for node in info["check"]["nodes"] for f in node["findings"]}
