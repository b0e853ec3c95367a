/*
 * Shows the rows of a data source while holding cells only for those that meet the bounds.
 * reloadData asks for counts and heights and stores the heights in sections_; updateVisibleCells
 * places rows from them and keeps, fetches or queues cells. Setting a source or delegate only
 * marks the table as not loaded, so the load waits for the next layout, while scrolling updates
 * the cells at once. A tap goes from the cell up to its table and on to the delegate.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

namespace ui {

// ---- cells ----------------------------------------------------------------------

std::shared_ptr<TableViewCell> TableViewCell::create(TableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
    return std::make_shared<TableViewCell>(style, std::move(reuseIdentifier));
}

TableViewCell::TableViewCell(TableViewCellStyle style, std::optional<std::string> reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)), contentView_(View::create(bounds())) {
    addSubview(contentView_);
}

std::shared_ptr<Label> TableViewCell::textLabel() {
    // Made on first use, so a cell that never asks for a label has none. The label leaves 15 on
    // each side, 290 of a width of 320, and max keeps a narrow cell from getting a negative width.
    if (!textLabel_) {
        textLabel_ = Label::create(Rect(15, 0, std::max(0.0, bounds().size.width - 30), bounds().size.height));
        contentView_->addSubview(textLabel_);
    }
    return textLabel_;
}

void TableViewCell::setSelected(bool selected, bool) { selected_ = selected; }

void TableViewCell::layoutSubviews() {
    contentView_->setFrame(bounds());
    if (textLabel_) textLabel_->setFrame(Rect(15, 0, std::max(0.0, bounds().size.width - 30), bounds().size.height));
}

void TableViewCell::touchesBegan(const TouchSet&, const Event&) { highlighted_ = true; }

void TableViewCell::touchesEnded(const TouchSet& touches, const Event&) {
    highlighted_ = false;
    auto t = touches.anyObject();
    // A finger lifted outside the cell ends the highlight but selects nothing.
    if (!t || !bounds().contains(t->locationInView(this))) return;
    // Looks for the table at any height above the cell, so the cell stores no pointer to it;
    // outside a table the tap has no effect.
    for (auto v = superview(); v; v = v->superview()) {
        if (auto table = std::dynamic_pointer_cast<TableView>(v)) {
            table->cellWasTapped(*this);
            return;
        }
    }
}

void TableViewCell::touchesCancelled(const TouchSet&, const Event&) { highlighted_ = false; }

std::string TableViewCell::renderAttributes() const {
    std::string out;
    if (reuseIdentifier_) out += " id=" + *reuseIdentifier_;
    if (selected_) out += " selected";
    return out;
}

// ---- table ------------------------------------------------------------------------

std::shared_ptr<TableView> TableView::create(const Rect& frame, TableViewStyle style) {
    return std::make_shared<TableView>(frame, style);
}

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {}

void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& source) {
    dataSource_ = source;
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
    tableDelegate_ = delegate;
    // The base class keeps its own reference for scrollViewDidEndDecelerating, so both have to be
    // set.
    ScrollView::setDelegate(delegate);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::enqueue(const TableViewCellRef& cell) {
    // A cell without an identifier could not be asked for again, so it is only taken out of the
    // view and not queued.
    cell->removeFromSuperview();
    if (cell->reuseIdentifier()) reuse_[*cell->reuseIdentifier()].push_back(cell);
}

void TableView::reloadData() {
    // The source and delegate are called below and may drop the table's last owner; this keeps it
    // alive until the end.
    auto keep = weak_from_this().lock();
    // Set before the callbacks, so a layout pass they cause does not start a second load;
    // updateVisibleCells also does nothing without it.
    loaded_ = true;
    // The old cells are queued before the source is asked for new ones, so dequeueReusableCell can
    // hand them out again.
    for (auto& [ip, cell] : visible_) enqueue(cell);
    visible_.clear();
    sections_.clear();
    selected_.reset();
    auto source = dataSource_.lock();
    auto delegate = tableDelegate_.lock();
    double total = 0;
    if (source) {
        // A source that gives no answer has one section, and a negative count is taken as 0.
        int count = std::max(0, source->numberOfSectionsInTableView(*this).value_or(1));
        for (int s = 0; s < count; ++s) {
            int rows = std::max(0, source->numberOfRowsInSection(*this, s));
            std::vector<double> heights;
            for (int r = 0; r < rows; ++r) {
                // The common row height stands unless the delegate answers for this row.
                double h = rowHeight_;
                if (delegate)
                    if (auto answer = delegate->heightForRowAtIndexPath(*this, IndexPath{s, r})) h = *answer;
                heights.push_back(h);
                total += h;
            }
            sections_.push_back(std::move(heights));
        }
    }
    setContentSize(Size{bounds().size.width, total});
    updateVisibleCells();
}

int TableView::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].size());
}

// Adds up the heights of the rows before it, with no gap between sections: after a section of
// three rows of 44, the first row of the next starts at 132. An unknown row gives a default Rect.
Rect TableView::rectForRowAtIndexPath(IndexPath ip) const {
    double y = 0;
    for (int s = 0; s < numberOfSections(); ++s) {
        const auto& heights = sections_[static_cast<std::size_t>(s)];
        for (int r = 0; r < static_cast<int>(heights.size()); ++r) {
            double h = heights[static_cast<std::size_t>(r)];
            if (s == ip.section && r == ip.row) return Rect(0, y, bounds().size.width, h);
            y += h;
        }
    }
    return {};
}

void TableView::updateVisibleCells() {
    if (!loaded_) return;
    auto keep = weak_from_this().lock();
    Rect visible = bounds();
    // The width follows the bounds, which may have changed since the load; the height is still the
    // total from reloadData.
    setContentSize(Size{visible.size.width, contentSize().height});
    auto source = dataSource_.lock();
    std::map<IndexPath, TableViewCellRef> still;
    double y = 0;
    for (int s = 0; s < numberOfSections(); ++s) {
        // A copy, because cellForRowAtIndexPath may reload the table and replace sections_ during
        // the loop.
        const auto heights = sections_[static_cast<std::size_t>(s)];
        for (int r = 0; r < static_cast<int>(heights.size()); ++r) {
            Rect rowRect(0, y, visible.size.width, heights[static_cast<std::size_t>(r)]);
            y += rowRect.size.height;
            // Skipped only after y has moved on, so the rows below keep their places. At offset
            // 100 with rows of 44, rows 0 and 1 end at 88 and row 2 is the first to show.
            if (!rowRect.intersects(visible)) continue;
            IndexPath ip{s, r};
            auto it = visible_.find(ip);
            TableViewCellRef cell;
            if (it != visible_.end()) {
                cell = it->second;
                // Taken out of visible_, so that what remains there after the loops is the cells
                // whose rows have left the bounds.
                visible_.erase(it);
            } else if (source) {
                cell = source->cellForRowAtIndexPath(*this, ip);
                // A row without a cell stays blank and is asked for again on the next pass.
                if (!cell) continue;
                // The table remembers the selection, so a selected row that scrolls out and back
                // is marked again on its new cell.
                cell->setSelected(selected_ == ip);
                addSubview(cell);
            }
            if (!cell) continue;
            cell->setFrame(rowRect);
            still[ip] = cell;
        }
    }
    // Queued after the loops, so a cell leaving in this pass can be reused from the next one on.
    for (auto& [ip, cell] : visible_) enqueue(cell);
    visible_ = std::move(still);
}

TableViewCellRef TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = reuse_.find(identifier);
    // With null the source has to make a cell itself.
    if (it == reuse_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    // Cleared before prepareForReuse, so an override there starts from an unselected cell.
    cell->setSelected(false);
    cell->prepareForReuse();
    return cell;
}

TableViewCellRef TableView::cellForRowAtIndexPath(IndexPath ip) const {
    auto it = visible_.find(ip);
    // A row outside the bounds has no cell, so null does not mean that the row does not exist.
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (const auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

std::vector<TableViewCellRef> TableView::visibleCells() const {
    std::vector<TableViewCellRef> out;
    for (const auto& entry : visible_) out.push_back(entry.second);
    return out;
}

void TableView::selectRowAtIndexPath(std::optional<IndexPath> ip, bool) {
    // The old cell is cleared before the new one is marked, so selecting the same row again leaves
    // it selected. No index path just clears the selection. The delegate is not told here; only a
    // tap does that.
    if (selected_)
        if (auto old = cellForRowAtIndexPath(*selected_)) old->setSelected(false);
    selected_ = ip;
    if (ip)
        if (auto cell = cellForRowAtIndexPath(*ip)) cell->setSelected(true);
}

void TableView::deselectRowAtIndexPath(IndexPath ip, bool) {
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(false);
    // The selection of another row is left as it is.
    if (selected_ == ip) selected_.reset();
}

void TableView::cellWasTapped(TableViewCell& cell) {
    auto ip = indexPathForCell(cell);
    if (!ip) return;
    auto keep = weak_from_this().lock();
    // Selected before the delegate is told, so the delegate can deselect the row from within its
    // callback.
    selectRowAtIndexPath(ip, false);
    if (auto d = tableDelegate_.lock()) d->didSelectRowAtIndexPath(*this, *ip);
}

void TableView::layoutSubviews() {
    // reloadData ends with updateVisibleCells, so both branches leave the cells placed for the
    // current bounds.
    if (!loaded_) reloadData();
    else updateVisibleCells();
}

void TableView::contentOffsetDidChange() { updateVisibleCells(); }

std::string TableView::renderAttributes() const {
    std::string out = " rows=";
    // Two sections of 3 and 5 rows give rows=3,5; without sections it is rows=0.
    for (int s = 0; s < numberOfSections(); ++s) out += (s ? "," : "") + std::to_string(numberOfRowsInSection(s));
    if (numberOfSections() == 0) out += "0";
    if (separatorStyle_ == TableViewCellSeparatorStyle::None) out += " no-separators";
    return out + ScrollView::renderAttributes();
}

}  // namespace ui
