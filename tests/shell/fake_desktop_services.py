#!/usr/bin/python3
# Stand-ins for the desktop's notification server and file manager on a private session bus.
# Every call is appended to the log file (first argument) as one JSON line; "ready" comes first.
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

log = open(sys.argv[1], 'a', buffering=1)


def record(entry):
    log.write(json.dumps(entry) + '\n')


class Notifications(dbus.service.Object):
    @dbus.service.method('org.freedesktop.Notifications', in_signature='', out_signature='as')
    def GetCapabilities(self):
        return ['body', 'body-markup']

    @dbus.service.method('org.freedesktop.Notifications', in_signature='', out_signature='ssss')
    def GetServerInformation(self):
        return ('fake', 'velmora-tests', '1', '1.2')

    @dbus.service.method('org.freedesktop.Notifications', in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        record({'call': 'Notify', 'app': str(app), 'summary': str(summary), 'body': str(body)})
        return 1


class FileManager(dbus.service.Object):
    @dbus.service.method('org.freedesktop.FileManager1', in_signature='ass', out_signature='')
    def ShowItems(self, uris, startup_id):
        record({'call': 'ShowItems', 'uris': [str(u) for u in uris]})


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
names = [dbus.service.BusName('org.freedesktop.Notifications', bus),
         dbus.service.BusName('org.freedesktop.FileManager1', bus)]
services = [Notifications(bus, '/org/freedesktop/Notifications'),
            FileManager(bus, '/org/freedesktop/FileManager1')]
record({'call': 'ready'})
GLib.MainLoop().run()
