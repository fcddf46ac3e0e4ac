'''A stand-in for UDisks2, the desktop's disk service, as a python-dbusmock
template: a memory card reader (with a card of one partition), a fixed disk,
an optical drive, a loop device and a device the service says to ignore.
Opening a block device hands back a descriptor of the test's card image.

Parameters (JSON): "image", the file every open hands back; "answer", what
the authorization prompt says: "allow" (the default), "refuse" or "cancel";
"old": true for a service before OpenDevice, with OpenForBackup only.
'''
import os

import dbus
from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2'
MAIN_IFACE = 'org.freedesktop.UDisks2.Manager'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

BLOCK = 'org.freedesktop.UDisks2.Block'
DRIVE = 'org.freedesktop.UDisks2.Drive'
PARTITION = 'org.freedesktop.UDisks2.Partition'


def device_name(path):
    return dbus.Array([dbus.Byte(b) for b in path.encode() + b'\0'], signature='y')


def add_drive(mock, name, vendor, model, removable, optical=False):
    path = f'{MAIN_OBJ}/drives/{name}'
    mock.AddObject(path, DRIVE, {
        'Vendor': vendor, 'Model': model, 'Removable': dbus.Boolean(removable),
        'MediaRemovable': dbus.Boolean(removable), 'Optical': dbus.Boolean(optical),
        'MediaCompatibility': dbus.Array(['optical_dvd'] if optical else [], signature='s'),
    }, [])
    return path


def add_block(mock, name, size, drive, open_device, extra=None, hint_ignore=False):
    properties = {
        'Device': device_name('/dev/' + name), 'PreferredDevice': device_name('/dev/' + name),
        'Size': dbus.UInt64(size), 'Drive': dbus.ObjectPath(drive or '/'),
        'HintIgnore': dbus.Boolean(hint_ignore), 'ReadOnly': dbus.Boolean(False),
    }
    mock.AddObject(f'{MAIN_OBJ}/block_devices/{name}', BLOCK, properties, [])
    block = mockobject.objects[f'{MAIN_OBJ}/block_devices/{name}']
    method, in_signature, code = open_device
    block.AddMethod(BLOCK, method, in_signature, 'h', code)
    for interface, values in (extra or {}).items():
        block.AddProperties(interface, values)


def load(mock, parameters):
    image = parameters['image']
    answer = parameters.get('answer', 'allow')

    def hand_over(mode):
        if answer == 'refuse':
            raise dbus.exceptions.DBusException(
                'Not authorized to perform operation', name='org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain')
        if answer == 'cancel':
            raise dbus.exceptions.DBusException(
                'The authentication dialog was dismissed', name='org.freedesktop.UDisks2.Error.NotAuthorizedDismissed')
        if mode != 'r':
            raise dbus.exceptions.DBusException(f'mode {mode} asked of a read-only stand-in',
                                                name='org.freedesktop.UDisks2.Error.Failed')
        descriptor = os.open(image, os.O_RDONLY)
        try:
            return dbus.types.UnixFd(descriptor)
        finally:
            os.close(descriptor)

    if parameters.get('old'):
        open_device = ('OpenForBackup', 'a{sv}', lambda self, options: hand_over('r'))
    else:
        open_device = ('OpenDevice', 'sa{sv}', lambda self, mode, options: hand_over(mode))

    card = os.path.getsize(image)
    reader = add_drive(mock, 'Generic_SD_Card_Reader', 'Generic', 'SD Card Reader', True)
    fixed = add_drive(mock, 'Samsung_SSD_870', 'ATA', 'Samsung SSD 870', False)
    dvd = add_drive(mock, 'HL_DT_ST_DVDRAM', 'HL-DT-ST', 'DVDRAM', True, optical=True)
    add_block(mock, 'sdb', card, reader, open_device)
    add_block(mock, 'sdb1', card - 1048576, reader, open_device,
              extra={PARTITION: {'Number': dbus.UInt32(1), 'Table': dbus.ObjectPath(f'{MAIN_OBJ}/block_devices/sdb')}})
    add_block(mock, 'sda', 500107862016, fixed, open_device)
    add_block(mock, 'sda2', 524288000, fixed, open_device, hint_ignore=True)
    add_block(mock, 'sr0', 4700000000, dvd, open_device)
    add_block(mock, 'loop0', 1073741824, None, open_device)
