"""ravelin-disk-open, as the user of a desktop sees it, and the type of file that it is opened by."""

import contextlib
import os
import pathlib
import shutil
import subprocess
import urllib.parse
import xml.etree.ElementTree

import pytest

from agent import wait_until
from desktop import BIN, PATIENCE, Session, SmbServer, silent_server

COMMAND = BIN / "ravelin-disk-open"
PACKAGING = pathlib.Path(__file__).parents[2] / "packaging" / "linux"
TYPE = "application/x-ravelin-disk-shortcut"
FOREIGN = "this is not a shortcut of Ravelin Disk"
ELSEWHERE = "it leads to something else than an SMB share"
SOMEBODY = "it would log in as somebody else than the guest without a password"
NO_ADDRESS = "it does not name its server by an IPv4 address"
NO_SHARE = "it names no share"
FURTHER = "it leads further than to a share"
ODD = "it has a name for a share that Ravelin Disk does not open"
SEVERAL = "it has more than one URL"
NO_GVFS = "SMB shares cannot be mounted here, as GVfs or its SMB part is missing"

SERVER = "127.0.0.7"
SHARES = ["Films", "Disk (1), 50% a=b"]
MAGIC = "# Ravelin Disk shortcut\n"
URL = "smb://guest:@192.0.2.10/Disk"
ENTRY = f"[Desktop Entry]\nVersion=1.0\nType=Link\nName=Disk\nURL={URL}\n"
BUS = """<busconfig><type>session</type><listen>unix:path={}</listen><policy context="default">
<allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy></busconfig>"""

SILENT_GVFS = """
import dbus, dbus.mainloop.glib, dbus.service
from gi.repository import GLib

TRACKER = "org.gtk.vfs.MountTracker"

class Tracker(dbus.service.Object):
    @dbus.service.method(TRACKER, out_signature="a(ssasib)")
    def ListMountableInfo(self):
        return [("smb-share", "smb", dbus.Array([], "s"), 445, True)]

    @dbus.service.method(TRACKER, in_signature="(aya{sv})(so)",
                         async_callbacks=("succeed", "fail"))
    def MountLocation(self, spec, source, succeed, fail):
        pass

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
tracker = Tracker(bus, "/org/gtk/vfs/mounttracker")
name = dbus.service.BusName("org.gtk.vfs.Daemon", bus)
GLib.MainLoop().run()
"""


class Desktop(contextlib.AbstractContextManager):
    """A user's desktop with a session bus that knows no services of this computer."""

    def __init__(self, path):
        self.path = path
        self.environment = os.environ | {
            "HOME": str(path),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "XDG_DATA_HOME": str(path / "data"),
            "XDG_CONFIG_HOME": str(path / "config"),
            "XDG_RUNTIME_DIR": str(path),
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={path}/bus",
        }
        self._closing = contextlib.ExitStack()
        self._log = path / "notifications"

    def __exit__(self, *_):
        self._closing.close()

    def _start(self, *command):
        process = subprocess.Popen(
            command, env=self.environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self._closing.callback(process.wait, PATIENCE)
        self._closing.callback(process.kill)

    def start_bus(self):
        (self.path / "bus.conf").write_text(BUS.format(self.path / "bus"))
        self._start("dbus-daemon", f"--config-file={self.path}/bus.conf", "--nofork")
        wait_until((self.path / "bus").exists, "the session bus")

    def start_notifications(self):
        """Somebody who shows notifications."""
        self._start("/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon",
                    "--logfile", self._log)
        wait_until(lambda: self.run(
            "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.Notifications",
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications.GetServerInformation",
        )[0] == 0, "the notifications")

    def start_silent_gvfs(self):
        """A GVfs that can mount SMB shares, and never says whether it has."""
        self._start("/usr/bin/python3", "-c", SILENT_GVFS)
        wait_until(lambda: "true" in self.run(
            "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
            "org.freedesktop.DBus.NameHasOwner", "string:org.gtk.vfs.Daemon")[1], "GVfs")

    def notifications(self):
        """What was shown, each as the text that the stand-in keeps."""
        return [line.split(" Notify ")[1] for line in self._log.read_text().splitlines()
                if " Notify " in line]

    def run(self, *command):
        result = subprocess.run(
            [str(word) for word in command], env=self.environment, stdin=subprocess.DEVNULL,
            capture_output=True, timeout=PATIENCE, text=True, check=False)
        return result.returncode, result.stdout, result.stderr

    def refusal(self, file):
        """Why the file is not opened, as it is said on standard error."""
        status, output, errors = self.run(COMMAND, file)
        assert (status, output) == (1, "")
        assert errors.startswith("ravelin-disk-open: ") and errors.count("\n") == 1
        return errors.removeprefix("ravelin-disk-open: ").removesuffix("\n")

    def file(self, name, content):
        path = self.path / name
        path.write_bytes(content if isinstance(content, bytes) else content.encode())
        return path

    def content_type(self, path):
        status, output, errors = self.run("gio", "info", "-a", "standard::content-type", path)
        assert status == 0, errors
        return output.split("standard::content-type: ")[1].strip()


@pytest.fixture(name="desktop")
def _desktop(tmp_path):
    with Desktop(tmp_path) as desktop:
        yield desktop


@pytest.mark.parametrize(("arguments", "reason"), [
    ([], "FILE: missing"),
    ([""], "FILE: wanted the path or URI of a shortcut, not ''"),
    (["one", "two\n"], "'two\\n': one argument too many"),
    (["file://other.example/Disk.app"],
     "'file://other.example/Disk.app': no URI of a file on this computer"),
    (["file:///Disk%00.app"], "'file:///Disk%00.app': no URI of a file on this computer"),
])
def test_bad_arguments(desktop, arguments, reason):
    assert desktop.run(COMMAND, *arguments) == (
        2, "", f"ravelin-disk-open: {reason}; see --help\n")


@pytest.mark.parametrize("name", ["-x.app", "--help", "--", "[a,b]", "{}"])
def test_a_name_that_looks_like_something_else(desktop, name):
    """Behind the end of the options, or with the folder in front."""
    desktop.file(name, ENTRY)
    expected = (1, "", f"ravelin-disk-open: {name}: {FOREIGN}\n")
    assert desktop.run("env", "-C", desktop.path, COMMAND, "--", name) == expected
    assert desktop.refusal(desktop.path / name) == f"{desktop.path / name}: {FOREIGN}"


@pytest.mark.parametrize(("content", "reason"), [
    (b"", FOREIGN),
    (b"#!/bin/sh\nexit 0\n", FOREIGN),
    (b"\0\1\2\xff", FOREIGN),
    (ENTRY, FOREIGN),
    ("\n" + MAGIC + ENTRY, FOREIGN),
    (MAGIC.replace("\n", "s\n") + ENTRY, FOREIGN),
    (MAGIC.removesuffix("\n"), FOREIGN),
    (MAGIC, FOREIGN),
    (MAGIC + "URL=smb://192.0.2.10/Disk\nType=Link\n", FOREIGN),
    (MAGIC + ENTRY.replace("Desktop Entry", "Desktop Action"), FOREIGN),
    (MAGIC + ENTRY.replace("Link", "Application"), FOREIGN),
    (MAGIC + ENTRY.replace("URL", "Exec"), FOREIGN),
    (MAGIC + ENTRY.replace("smb:", "http:"), ELSEWHERE),
    (MAGIC + ENTRY.replace("smb:", "file:"), ELSEWHERE),
    (MAGIC + ENTRY.replace("smb://", "smb:"), ELSEWHERE),
    (MAGIC + ENTRY.replace("smb://", "xsmb://"), ELSEWHERE),
], ids=range(16))
def test_files_that_are_no_shortcuts(desktop, content, reason):
    path = desktop.file("Disk.app", content)
    assert desktop.refusal(path) == f"{path}: {reason}"


@pytest.mark.parametrize(("url", "reason"), [
    ("", ELSEWHERE),
    ("guest:@192.0.2.10/Disk", ELSEWHERE),
    ("SMB://guest:@192.0.2.10/Disk", ELSEWHERE),
    (" smb://guest:@192.0.2.10/Disk", ELSEWHERE),
    ("smb://", SOMEBODY),
    ("smb://192.0.2.10/Disk", SOMEBODY),
    ("smb://guest@192.0.2.10/Disk", SOMEBODY),
    ("smb://guest:secret@192.0.2.10/Disk", SOMEBODY),
    ("smb://alice:secret@192.0.2.10/Disk", SOMEBODY),
    ("smb://W;guest:@192.0.2.10/Disk", SOMEBODY),
    ("smb://Guest:@192.0.2.10/Disk", SOMEBODY),
    ("smb://guest:@", NO_ADDRESS),
    ("smb://guest:@/Disk", NO_ADDRESS),
    ("smb://guest:@server.example/Disk", NO_ADDRESS),
    ("smb://guest:@(null)/Disk", NO_ADDRESS),
    ("smb://guest:@alice:secret@192.0.2.10/Disk", NO_ADDRESS),
    ("smb://guest:@192.0.2.10:445/Disk", NO_ADDRESS),
    ("smb://guest:@192.0.2.10\\x/Disk", NO_ADDRESS),
    ("smb://guest:@192.0.2.10?x/Disk", NO_ADDRESS),
    ("smb://guest:@192.0.2.10 /Disk", NO_ADDRESS),
    ("smb://guest:@192.0.2/Disk", NO_ADDRESS),
    ("smb://guest:@192.0.2.10.1/Disk", NO_ADDRESS),
    ("smb://guest:@192.0.2.256/Disk", NO_ADDRESS),
    ("smb://guest:@192.0.2.010/Disk", NO_ADDRESS),
    ("smb://guest:@0xC0.0.2.10/Disk", NO_ADDRESS),
    ("smb://guest:@3221225994/Disk", NO_ADDRESS),
    ("smb://guest:@[2001:db8::1]/Disk", NO_ADDRESS),
    ("smb://guest:@%31.0.2.10/Disk", NO_ADDRESS),
    ("smb://guest:@192.0.2.10", NO_SHARE),
    ("smb://guest:@192.0.2.10/", NO_SHARE),
    ("smb://guest:@192.0.2.10/.", NO_SHARE),
    ("smb://guest:@192.0.2.10/..", NO_SHARE),
    ("smb://guest:@192.0.2.10//", FURTHER),
    ("smb://guest:@192.0.2.10//Disk", FURTHER),
    ("smb://guest:@192.0.2.10/Disk/", FURTHER),
    ("smb://guest:@192.0.2.10/Disk/Folder", FURTHER),
    ("smb://guest:@192.0.2.10/Disk/../Other", FURTHER),
    ("smb://guest:@192.0.2.10/Disk?query", FURTHER),
    ("smb://guest:@192.0.2.10/?", FURTHER),
    ("smb://guest:@192.0.2.10/Disk#fragment", FURTHER),
    ("smb://guest:@192.0.2.10/Disk%2FFolder", ODD),
    ("smb://guest:@192.0.2.10/Disk%5CFolder", ODD),
    ("smb://guest:@192.0.2.10/Disk%22", ODD),
    ("smb://guest:@192.0.2.10/Disk%00", ODD),
    ("smb://guest:@192.0.2.10/Disk%0A", ODD),
    ("smb://guest:@192.0.2.10/Disk%7F", ODD),
    ("smb://guest:@192.0.2.10/Disk%3F", ODD),
    ("smb://guest:@192.0.2.10/%2E%2E", NO_SHARE),
    ("smb://guest:@192.0.2.10/Disk%", ODD),
    ("smb://guest:@192.0.2.10/Disk%2", ODD),
    ("smb://guest:@192.0.2.10/Disk%2x", ODD),
    ("smb://guest:@192.0.2.10/Disk%5b", ODD),
    ("smb://guest:@192.0.2.10/Dis%6B", ODD),
    ("smb://guest:@192.0.2.10/Gr%C3%B6%C3%9Fe", ODD),
    ("smb://guest:@192.0.2.10/Gr\u00f6\u00dfe", ODD),
    ("smb://guest:@192.0.2.10/USB Disk", ODD),
    ("smb://guest:@192.0.2.10/Disk ", ODD),
    ("smb://guest:@192.0.2.10/Disk\r", ODD),
    ("smb://guest:@192.0.2.10/Disk\\s", ODD),
    ("smb://guest:@192.0.2.10/Disk\\", ODD),
    ("smb://guest:@192.0.2.10/<Disk>", ODD),
])
def test_other_urls_than_those_of_shortcuts(desktop, url, reason):
    path = desktop.file("Disk.app", MAGIC + ENTRY.replace(URL, url))
    assert desktop.refusal(path) == f"{path}: {reason}"


@pytest.mark.parametrize("share", [
    "Disk", "C$", "(null)", "USB%20Disk", "100%25", "a;b:c@d=e,f+g", "!$&'()*+,-.:;=@_~", "...",
    "%5B1%5D%23%7B%7D%7C%5E%60%3C%3E"])
@pytest.mark.parametrize("address", ["192.0.2.10", "0.0.0.0", "255.255.255.255"])
def test_urls_of_shortcuts(desktop, address, share):
    desktop.environment["GIO_USE_VFS"] = "local"
    path = desktop.file("Disk.app", MAGIC + ENTRY.replace(URL, f"smb://guest:@{address}/{share}"))
    assert desktop.refusal(path) == f"{path}: {NO_GVFS}"


@pytest.mark.parametrize(("content", "reason"), [
    # Readers differ in which of several they take.
    (ENTRY + "URL=smb://guest:@192.0.2.11/Other\n", SEVERAL),
    (ENTRY + f"URL={URL}\n", SEVERAL),
    (ENTRY + "URL=http://192.0.2.11/\n", SEVERAL),
    (ENTRY + "URL = smb://guest:@192.0.2.11/Other\n", SEVERAL),
    (ENTRY + " \tURL\t=smb://guest:@192.0.2.11/Other\n", SEVERAL),
    (ENTRY + "\r\v\fURL=smb://guest:@192.0.2.11/Other\n", SEVERAL),
    (ENTRY + "URL[de]=smb://guest:@192.0.2.11/Other\n", SEVERAL),
    (ENTRY + "URL[$e]=$(date)\n", SEVERAL),
    (ENTRY + "[Other]\nURL=smb://guest:@192.0.2.11/Other\n", SEVERAL),
    (ENTRY.replace("URL=", "URL[de]="), FOREIGN),
    (ENTRY.replace("URL=", "[Other]\nURL="), FOREIGN),
    (ENTRY.replace("URL=", "#URL="), FOREIGN),
    (ENTRY.replace("URL=", "url="), FOREIGN),
    (ENTRY.replace("Type=Link\n", ""), FOREIGN),
    (ENTRY + "Type=Application\n", FOREIGN),
    (ENTRY.replace("Type=", "Type=Application\nType="), FOREIGN),
    (ENTRY + "[Desktop Entry]\nName=Other\n", FOREIGN),
    (ENTRY + "[Other]\n[Desktop Entry]\n", FOREIGN),
    ("[Other]\n" + ENTRY, FOREIGN),
    ("Name=Disk\n" + ENTRY, FOREIGN),
    (ENTRY + "Exec\n", FOREIGN),
    (ENTRY.replace("\n", "\r\n"), FOREIGN),
    (ENTRY.replace("\n", "\r"), FOREIGN),
    (ENTRY + "Comment=\0\n", FOREIGN),
    (ENTRY.replace(URL, f"{URL}\0"), FOREIGN),
    (ENTRY.encode() + b"Comment=Gr\xf6\xdfe\n", FOREIGN),
    (ENTRY.encode("utf-16"), FOREIGN),
    (ENTRY.encode("utf-16-le"), FOREIGN),
    (b"\xef\xbb\xbf" + ENTRY.encode(), FOREIGN),
], ids=range(29))
def test_entries_of_two_minds(desktop, content, reason):
    content = content if isinstance(content, bytes) else content.encode()
    path = desktop.file("Disk.app", MAGIC.encode() + content)
    assert desktop.refusal(path) == f"{path}: {reason}"


@pytest.mark.parametrize("content", [
    ENTRY + "Icon=ravelin-disk\n", ENTRY.removesuffix("\n"),
    ENTRY + "\n# a note\nComment[de]=Gr\u00f6\u00dfe\nX-Note=URL=x\n[Other]\nType=Application\n"],
    ids=range(3))
def test_entries_with_more_than_the_agent_writes(desktop, content):
    desktop.environment["GIO_USE_VFS"] = "local"
    path = desktop.file("Disk.app", MAGIC + content)
    assert desktop.refusal(path) == f"{path}: {NO_GVFS}"


@pytest.mark.parametrize(("label", "reason"), [
    ("Disk?x", FURTHER), ("Disk\nURL=x", ODD), ("Disk\t", ODD),
    ("..", NO_SHARE), ("a&b=c,d~!", NO_GVFS), ("50%2F", NO_GVFS)], ids=range(6))
def test_shortcuts_of_odd_labels(desktop, home, label, reason):
    desktop.environment["GIO_USE_VFS"] = "local"
    path = home.start().mount(label=label)
    assert desktop.refusal(path) == f"{path}: {reason}".replace("\n", "\\n").replace("\t", "\\t")


def test_a_shortcut_within_a_folder(desktop, home):
    """A label with a slash makes one where the folder is there; no share has such a name."""
    agent = home.start()
    (home.desktop / "nas").mkdir()
    path = agent.mount(label="nas/Disk")
    assert desktop.refusal(path) == f"{path}: {FURTHER}"


def test_things_that_are_no_files(desktop):
    folder = desktop.path / "Folder.app"
    folder.mkdir()
    assert desktop.refusal(folder) == f"{folder}: {FOREIGN}"
    pipe = desktop.path / "Pipe.app"
    os.mkfifo(pipe)
    assert desktop.refusal(pipe) == f"{pipe}: {FOREIGN}"
    assert desktop.refusal("/dev/zero") == f"/dev/zero: {FOREIGN}"
    link = desktop.path / "Link.app"
    link.symlink_to("Missing.app")
    missing = "it cannot be read: No such file or directory"
    assert desktop.refusal(link) == f"{link}: {missing}"
    assert desktop.refusal("smb://192.0.2.10/Disk") == f"smb://192.0.2.10/Disk: {missing}"


def test_huge_files_are_not_read(desktop):
    path = desktop.file("Big.app", MAGIC + ENTRY + "#" * 2**20)
    assert desktop.refusal(path) == f"{path}: {FOREIGN}"
    path = desktop.file("Huge.app", MAGIC + ENTRY)
    os.truncate(path, 2**40)
    assert desktop.refusal(path) == f"{path}: {FOREIGN}"


def test_an_uri_is_understood(desktop):
    path = desktop.file("My Disk.app", ENTRY)
    for uri in (path.as_uri(), path.as_uri().replace("file://", "file://localhost")):
        assert desktop.refusal(uri) == f"{path}: {FOREIGN}"


def test_without_gvfs(desktop):
    desktop.environment["GIO_USE_VFS"] = "local"
    path = desktop.file("Disk.app", MAGIC + ENTRY)
    assert desktop.refusal(path) == f"{path}: {NO_GVFS}"


def test_a_gvfs_that_does_not_answer(desktop):
    desktop.start_bus()
    desktop.start_silent_gvfs()
    path = desktop.file("Disk.app", MAGIC + ENTRY)
    assert desktop.refusal(path) == f"{path}: the device did not answer within 30 seconds"


def test_the_user_is_told(desktop):
    desktop.start_bus()
    desktop.start_notifications()
    path = desktop.file("Sea & Sun\n.app", ENTRY)
    assert desktop.refusal(path) == f"{path}: {FOREIGN}".replace("\n", "\\n")
    wait_until(desktop.notifications, "the notification")
    assert desktop.notifications() == [
        '"Ravelin Disk" 0 "ravelin-disk" "“Sea & Sun\\n” cannot be opened" '
        f'"{FOREIGN}" [] {{}} -1']
    # A name of another encoding, and no ending.
    os.rename(path, os.fsencode(desktop.path) + b"/caf\xe9")
    assert desktop.refusal(os.fsencode(desktop.path).decode() + "/caf\udce9") == (
        f"{desktop.path}/caf\\xe9: {FOREIGN}")
    wait_until(lambda: len(desktop.notifications()) == 2, "the other notification")
    assert "“caf\\xe9” cannot be opened" in desktop.notifications()[1]


def test_misuse_is_not_shown_on_the_desktop(desktop):
    desktop.start_bus()
    desktop.start_notifications()
    assert desktop.run(COMMAND)[0] == 2
    assert desktop.refusal("missing")  # so that one after it has been shown
    wait_until(desktop.notifications, "the notification")
    assert len(desktop.notifications()) == 1


def test_nobody_shows_notifications(desktop):
    path = desktop.file("Disk.app", ENTRY)
    assert desktop.refusal(path) == f"{path}: {FOREIGN}"
    desktop.start_bus()
    assert desktop.refusal(path) == f"{path}: {FOREIGN}"


def install(data):
    """What belongs to the desktop, in the data folder of a user."""
    for folder, name in (("mime/packages", "ravelin-disk-shortcut.xml"),
                         ("applications", "ravelin-disk-open.desktop")):
        (data / folder).mkdir(parents=True)
        shutil.copy(PACKAGING / name, data / folder)
    for command in (("update-mime-database", data / "mime"),
                    ("update-desktop-database", data / "applications")):
        subprocess.run(command, check=True, env=os.environ | {"XDG_DATA_HOME": str(data)})


def test_the_desktop_file_is_valid():
    result = subprocess.run(["desktop-file-validate", PACKAGING / "ravelin-disk-open.desktop"],
                            capture_output=True, text=True, check=False)
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")


def test_the_icon_is_a_picture():
    root = xml.etree.ElementTree.parse(PACKAGING / "ravelin-disk.svg").getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg"


FILES = {
    "empty.app": b"",
    "entry.app": ENTRY.encode(),
    "near.app": MAGIC.replace("\n", "s\n").encode() + ENTRY.encode(),
    "late.app": b"\n" + MAGIC.encode() + ENTRY.encode(),
    "text.app": b"{application, disk}.\n",
    "script.app": b"#!/bin/sh\n",
    "picture.app": b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR",
    "data.app": b"\0\1\2\xff",
}


def test_other_files_keep_their_types(desktop):
    for name, content in FILES.items():
        desktop.file(name, content)
    (desktop.path / "folder.app").mkdir()
    names = [*FILES, "folder.app"]
    before = {name: desktop.content_type(desktop.path / name) for name in names}
    install(desktop.path / "data")
    assert desktop.content_type(desktop.file("Disk.app", MAGIC + ENTRY)) == TYPE
    assert {name: desktop.content_type(desktop.path / name) for name in names} == before
    assert (before["text.app"], before["picture.app"]) == ("text/plain", "image/png")


def test_a_shortcut_of_the_agent_has_the_type_and_its_handler(desktop, home):
    shortcut = home.start().mount()
    assert desktop.content_type(shortcut) == "text/plain"
    install(desktop.path / "data")
    assert desktop.content_type(shortcut) == TYPE
    status, output, _ = desktop.run("gio", "info", "-a", "standard::icon", shortcut)
    assert status == 0 and "standard::icon: ravelin-disk," in output.replace("\n", ",")
    desktop.environment["PATH"] = f"{BIN}:{desktop.environment['PATH']}"
    _, output, _ = desktop.run("gio", "mime", TYPE)
    assert output.splitlines()[0].endswith(": ravelin-disk-open.desktop")


class Share(contextlib.AbstractContextManager):
    """A session with GVfs in which shortcuts open, and a stand-in file manager that notes what it is
    to show."""

    def __init__(self):
        self._closing = contextlib.ExitStack()
        self.session = self._closing.enter_context(Session(fuse=False))
        environment = self.session.environment
        environment["PATH"] = f"{BIN}:{environment['PATH']}"
        data = pathlib.Path(environment["XDG_DATA_HOME"])
        install(data)
        self.shown = self.session.base / "shown"
        manager = self.session.base / "manager"
        manager.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" > "{self.shown}.part"\n'
                           f'mv "{self.shown}.part" "{self.shown}"\n')
        manager.chmod(0o755)
        (data / "applications/manager.desktop").write_text(
            f"[Desktop Entry]\nType=Application\nName=Manager\nExec={manager} %U\n"
            "MimeType=inode/directory;\n")
        subprocess.run(["update-desktop-database", data / "applications"], check=True)
        config = pathlib.Path(environment["XDG_CONFIG_HOME"])
        config.mkdir(parents=True, exist_ok=True)
        (config / "mimeapps.list").write_text(
            "[Default Applications]\ninode/directory=manager.desktop\n")

    def __exit__(self, *_):
        self._closing.close()

    def open(self, shortcut, *command, **environment):
        return self.session.run(*(command or (COMMAND,)), shortcut, environment=environment)

    def shown_by_manager(self):
        """What the file manager was asked to show since the last time."""
        wait_until(self.shown.exists, "the file manager")
        words = self.shown.read_text().splitlines()
        self.shown.unlink()
        return words

    def mounts(self):
        status, output, errors = self.session.run("gio", "mount", "-l")
        assert status == 0, errors
        return [line.split(" -> ")[1] for line in output.splitlines() if line.startswith("Mount(")]

    def shortcut(self, share, server=SERVER):
        path = self.session.desktop / f"{share}.app"
        path.write_text(MAGIC + ENTRY.replace("192.0.2.10/Disk", f"{server}/{share}"))
        return path


@pytest.fixture(name="share", scope="module")
def _share():
    with Share() as share:
        with SmbServer(share.session, SERVER, guests=SHARES, members=["Private"]):
            yield share


@pytest.mark.parametrize("label", SHARES)
def test_a_shortcut_opens(share, home, label):
    """From the announcement to the file manager, by the way of a double click."""
    made = home.start().mount(label=label, ip=SERVER)
    shortcut = share.session.desktop / made.name
    shutil.copy(made, shortcut)
    url = f"smb://guest:@{SERVER}/{urllib.parse.quote(label)}"
    before = share.mounts()
    assert share.open(shortcut) == (0, "", "")
    [shown] = share.shown_by_manager()
    assert urllib.parse.unquote(shown) == urllib.parse.unquote(url)
    after = share.mounts()
    assert len(after) == len(before) + 1
    status, output, errors = share.session.run("gio", "cat", f"{shown}/file.txt")
    assert (status, output) == (0, f"This is {label}.\n"), errors

    # It is mounted already now; and a double click asks for the handler of its type.
    assert share.open(shortcut) == (0, "", "")
    assert share.shown_by_manager() == [shown]
    assert share.open(shortcut, "gio", "open")[0] == 0
    assert share.shown_by_manager() == [shown]
    assert share.mounts() == after


def test_a_share_without_a_guest(share):
    path = share.shortcut("Private")
    status, output, errors = share.open(path)
    assert (status, output) == (1, "")
    assert errors == f"ravelin-disk-open: {path}: the device does not let guests in\n"
    assert not share.shown.exists()


def test_no_such_share_and_no_server(share):
    for path in (share.shortcut("Missing"), share.shortcut("Films", server="127.0.0.8")):
        status, output, errors = share.open(path)
        assert (status, output) == (1, "")
        assert errors.startswith(f"ravelin-disk-open: {path}: ") and errors.count("\n") == 1
    assert not share.shown.exists()


def test_a_server_that_does_not_answer(share):
    silent_server(share.session, "127.0.0.9")
    path = share.shortcut("Films", server="127.0.0.9")
    status, output, errors = share.open(path)
    assert (status, output) == (1, "")
    assert errors.startswith(f"ravelin-disk-open: {path}: ") and errors.count("\n") == 1
    assert not share.shown.exists()


def test_nobody_shows_folders(share):
    path = share.shortcut("Films")
    status, output, errors = share.open(
        path, XDG_DATA_HOME="/nonexistent", XDG_DATA_DIRS="/nonexistent",
        XDG_CONFIG_HOME="/nonexistent")
    assert (status, output) == (1, "")
    assert errors.startswith(f"ravelin-disk-open: {path}: it cannot be shown: ")
    assert not share.shown.exists()
