"""The processes of a Wine prefix, and what they cost, through psutil."""
import os

import psutil

def prefix_processes(prefix):
    """Live Wine processes (wine, wine-preloader, wineserver32...) whose
    environment has WINEPREFIX=prefix. Only Wine's own executables count, so
    a shell that merely exported WINEPREFIX is never included.

    Each call asks every process anew what it runs. psutil.process_iter()
    hands out the same Process objects from call to call, each keeping the
    executable it first read; `wine` is a shell script, so a program looked
    for just after its start, before the script has exec'd Wine, would stay
    a `dash` to every later call and never be found."""
    prefix = str(prefix)
    found = []
    for pid in psutil.pids():
        try:
            proc = psutil.Process(pid)
            if (os.path.basename(proc.exe()).startswith('wine')
                    and proc.environ().get('WINEPREFIX') == prefix):
                found.append(proc)
        except psutil.Error:
            pass  # ended meanwhile, or not ours
    return found


def kill(processes):
    for proc in processes:
        try:
            proc.kill()
        except psutil.NoSuchProcess:
            pass
    psutil.wait_procs(processes, timeout=10)


def describe(processes):
    """One line per process: pid, Windows program name, state and where in
    the kernel it waits, for a message that says why nothing happened."""
    lines = []
    for proc in processes:
        try:
            wchan = ''
            try:
                with open(f'/proc/{proc.pid}/wchan') as f:
                    wchan = f.read().strip()
            except OSError:
                pass
            args = ' '.join(a.strip() for a in proc.cmdline()).strip() or proc.name()
            lines.append(f'  {proc.pid} {proc.status()}{" in " + wchan if wchan not in ("", "0") else ""}: {args}')
        except psutil.Error:
            pass
    return '\n'.join(lines) or '  (none)'


def cpu_seconds(pid):
    """User plus system time of a process, all its threads, in seconds."""
    times = psutil.Process(pid).cpu_times()
    return times.user + times.system


def resident_kib(pid):
    return psutil.Process(pid).memory_info().rss // 1024


def write_syscalls(pid):
    return psutil.Process(pid).io_counters().write_count


def written_bytes(pid):
    """Bytes the process has written, to its sockets too (/proc/PID/io wchar)."""
    return psutil.Process(pid).io_counters().write_chars


def run_seconds(pid):
    """CPU time of a process, all its threads, to the nanosecond: the
    scheduler's run time (/proc/PID/task/TID/schedstat). cpu_seconds counts
    the same time in 10 ms clock ticks, too coarse for a program that
    spends 0.1 ms per frame."""
    total = 0
    for task in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{task}/schedstat') as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total / 1e9
