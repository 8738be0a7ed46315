#pragma once
// Counts the steps of one upload and posts a percentage event at each.
// Runs in the uploading thread; posting is safe across threads.
class UploadProgress
{
public:
    explicit UploadProgress(long long steps) : m_steps(steps > 0 ? steps : 1) {}
    void step();
    long long posted() const { return m_count; }

private:
    long long m_steps;
    long long m_count = 0;
};
