import pytest


@pytest.fixture(autouse=True)
def fresh_folder(tmp_path, monkeypatch):
    """Every test runs in a fresh folder, where its files go and which stays empty
    otherwise."""
    monkeypatch.chdir(tmp_path)
    return tmp_path
