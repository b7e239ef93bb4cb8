import os.path as osp
from .base import Model


class User(Model):
    def save(self):
        validate(self)
        return persist()


def validate(obj):
    return check(obj)
